// ScreenHome: building the widget tree, the controllers, and routing keys to them.
#include "app/screen_home.h"

#include <algorithm>

#include "app/app.h"
#include "app/backlinks_controller.h"
#include "app/backup_controller.h"
#include "app/changes_controller.h"
#include "app/explorer_controller.h"
#include "app/follow_controller.h"
#include "app/history_controller.h"
#include "app/identity_controller.h"
#include "app/lexicon_controller.h"
#include "app/image_controller.h"
#include "app/load_controller.h"
#include "app/stats_controller.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/wdgt_alert.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/json_content.h"
#include "widgets/list_with_help.h"

namespace kelpo {

using toolkit::LinearLayoutHorizontal;

namespace {

// Takes the focus from a part of the tree and from every pane inside it.
void DeactivateAll(const toolkit::WidgetPtr& part) {
  if (const auto l = std::dynamic_pointer_cast<toolkit::LinearLayout>(part)) {
    for (const toolkit::WidgetPtr& child : l->Widgets()) DeactivateAll(child);
  }
  part->SetActive(false);
}

}  // namespace

ScreenHome::ScreenHome() = default;
ScreenHome::~ScreenHome() = default;

void ScreenHome::Init(App& app) {
  a = &app;
  r = &app.GetRepo();
  style = app.Style();

  menuLayout = toolkit::NewTopMenuLayout("home.toplayout", style);
  initMenu();
  cli = toolkit::NewCli("home.cli", style);
  cli->SetVisible(true);

  alert = toolkit::NewAlert("home.alert", style);
  alert->SetVisible(false);
  alertLayout = toolkit::NewLinearLayout("home.alertlayout", style);
  alertLayout->Add(alert);

  layout = toolkit::NewLinearLayout("home.layout", style);
  columns = toolkit::NewLinearLayout("home.layout.columns", style);
  columns->SetOrientation(LinearLayoutHorizontal);

  pdsListing = NewSimpleListWithHelp("pdslisting", style);
  pdsListing->SetBorder(toolkit::BRD_SIMPLE);
  pdsListing->SetTitle("No PDS Loaded");
  pdsListing->SetVimMode(a->Config().GetBool(setting::kVimMode.name));

  jsonContent = NewJsonContent("jsoncontent", style);

  columns->Add(pdsListing);
  columns->Add(jsonContent);
  layout->Add(columns);
  layout->Add(cli);
  layout->SetWeight(columns, 4);

  menuLayout->SetWidget(layout);

  // The controllers, in the order their commands are completed and listed by help; keys go
  // to the load's Ctrl-C note, then to a shown alert, then to the explorer.
  load_ = std::make_unique<LoadController>(*this);
  // Told of every new snapshot before the views change for it.
  history_ = std::make_unique<HistoryController>(*this);
  AddKeys([this](const KeyEvent& ev) {
    if (!alert->Visible()) return false;
    (void)alert->HandleKey(ev);  // a shown alert takes every key
    return true;
  });
  identity_ = std::make_unique<IdentityController>(*this, accountNews_);
  changes_ = std::make_unique<ChangesController>(*this);
  follow_ = std::make_unique<FollowController>(*this, accountNews_);
  if (wsConnector_) follow_->SetWebSocketConnector(std::move(wsConnector_));
  lexicon_ = std::make_unique<LexiconController>(*this);
  stats_ = std::make_unique<StatsController>(*this);
  backup_ = std::make_unique<BackupController>(*this);
  explorer_ = std::make_unique<ExplorerController>(*this);
  backlinks_ = std::make_unique<BacklinksController>(*this, *explorer_);
  lexicon_->Attach(*explorer_);
  images_ = std::make_unique<ImageController>(*this, *explorer_, identity_->Pane());
  images_->SetProbedGraphics(probedGraphics_);
  // Back and forward after the explorer, which keeps the keys typed into a filter or a search.
  AddKeys([this](const KeyEvent& ev) { return history_->HandleKey(ev); });
}

const std::shared_ptr<KeyList>& ScreenHome::BacklinkList() const { return backlinks_->List(); }
bool ScreenHome::BacklinksShown() const { return backlinks_->Shown(); }
const std::shared_ptr<StatsView>& ScreenHome::StatsPane() const { return stats_->Pane(); }
bool ScreenHome::StatsShown() const { return stats_->Shown(); }
bool ScreenHome::StatsCounting() const { return stats_->Counting(); }

std::optional<HomeHost::ViewHelp> ScreenHome::ShownViewHelp() const {
  for (const auto& help : viewHelp_) {
    if (auto shown = help()) return shown;
  }
  return std::nullopt;
}

void ScreenHome::AddCommand(const std::string& name, Command run) {
  if (cli->HasCommand(name)) return;
  cli->AddCommand(toolkit::NewCliCommand(name, std::move(run)));
}

void ScreenHome::initMenu() {
  menuLayout->SetActive(true);
  const auto& bar = menuLayout->Menu();
  auto exitItem = bar->CreateMenuItem(
      "Exit",
      [this] {
        a->Exit();
        return true;
      },
      U'x');
  auto file = bar->CreateMenuItem("File", nullptr, U'f', exitItem);
  auto vim = bar->CreateMenuItem("Toggle Vim Mode", [this] { return toggleVimMode(); }, U'v');
  auto settings = bar->CreateMenuItem("Settings", nullptr, U's', vim);
  menuLayout->AddMenuItems(file, settings);
}

bool ScreenHome::toggleVimMode() {
  ConfigStore& config = a->Config();
  config.Set(setting::kVimMode.name, !config.GetBool(setting::kVimMode.name));
  // A failed write keeps the new value for this run; there is nowhere useful to report it.
  (void)config.WriteConfig();
  update();
  return true;
}

void ScreenHome::update() {
  const bool vim = a->Config().GetBool(setting::kVimMode.name);
  pdsListing->SetVimMode(vim);
  for (const auto& apply : vimModeListeners_) apply(vim);
}

void ScreenHome::Draw() {
  // The alert is never shown by this screen, so it is not drawn.
  a->DrawWidget(*menuLayout);
  for (const auto& draw : overlays_) draw();
}

bool ScreenHome::HandleKey(const KeyEvent& ev) {
  for (const auto& handle : keyHandlers_) {
    if (handle(ev)) return true;
  }
  if (ev.Key() == KeyF12) {
    toggleCli();
    return true;
  }
  // ":" from any view, as in vim: into the command line pane's input (typed there, it is
  // part of the line).
  if (ev.Key() == KeyRune && ev.Rune() == U':' && ev.Modifiers() == ModNone && !cli->Active() &&
      !menuLayout->Menu()->Active()) {
    focusCommandLine();
    return true;
  }
  return menuLayout->HandleKey(ev);
}

void ScreenHome::focusCommandLine() {
  ShowCommandLine();
  // The pane that had the keys gives them up, as when Tab moves on to the command line pane
  // (Tab there goes round to the view's first pane again).
  for (const toolkit::WidgetPtr& part : layout->Widgets()) {
    if (part != cli) DeactivateAll(part);
  }
  (void)layout->ActivateWidget(cli);
  layout->SetActive(true);
}

void ScreenHome::HandleResize(const ResizeEvent& ev) {
  menuLayout->HandleResize(ev);
  fitCommandLine();
}

void ScreenHome::fitCommandLine() {
  // On a short screen the pane's minimum height is more than its share of the body, and the
  // body's layout gives it only the rows left at the bottom. The pane keeps its minimum at
  // the body's last rows; the part above it gives up the rows the pane needs.
  if (!layout->Contains(cli)) return;
  const int64_t bodyH = layout->GetH();
  const int64_t cliH = std::min<int64_t>(cli->MinH(), bodyH);
  if (cli->GetH() >= cliH && cli->GetY() + cli->GetH() <= bodyH) return;
  // The pane's frame is drawn around its rows: its bottom edge takes the body's last row, as
  // long as the part above keeps two rows (its title and a row of its own); on a screen
  // shorter than that the edge gives way and the prompt takes the last row.
  int64_t upperY = 0;
  for (const auto& part : layout->Widgets()) {
    if (part != cli) upperY = std::max(upperY, part->GetY());
  }
  int64_t top = std::max<int64_t>(0, bodyH - 1 - cliH);
  if (top - 1 - upperY < 2) top = std::max<int64_t>(0, bodyH - cliH);
  for (const auto& part : layout->Widgets()) {
    if (part == cli) continue;
    // Its frame ends on the row above the pane's frame.
    const int64_t partH = std::max<int64_t>(0, std::min(part->GetH(), top - 1 - part->GetY()));
    part->HandleResize(ResizeEvent{part->GetW(), partH, Clock::now()});
  }
  cli->HandleResize(ResizeEvent{cli->GetW(), cliH, Clock::now()});
  cli->SetPos(toolkit::Coord{cli->GetX(), top});
}

void ScreenHome::HandleTime(const TickEvent& ev) { menuLayout->HandleTime(ev); }

void ScreenHome::LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) {
  cli->LogText(toolkit::FormatPrintfArgs(format, args));
  ShowCommandLine();
}

void ScreenHome::toggleCli() {
  if (layout->Contains(cli)) {
    HideCommandLine();
  } else {
    ShowCommandLine();
  }
}

void ScreenHome::ShowCommandLine() {
  if (layout->Contains(cli)) return;
  layout->Add(cli);
  fitCommandLine();
}

void ScreenHome::HideCommandLine() {
  if (!layout->Contains(cli)) return;
  layout->Delete(cli);
  // A hidden pane keeps no focus, so that it does not come back looking focused beside the
  // pane that now has the keys.
  cli->SetActive(false);
}

std::shared_ptr<toolkit::Widget> ScreenHome::PutAboveCommandLine(
    const std::shared_ptr<toolkit::Widget>& part) {
  // The upper part is whatever stands above the command line pane (a view of the explorer's,
  // or the changes view).
  std::shared_ptr<toolkit::Widget> replaced;
  const auto& children = layout->Widgets();
  auto upper = std::find_if(children.begin(), children.end(),
                            [this](const auto& c) { return c != cli; });
  if (upper == children.end()) {
    layout->Insert(part, 0);
    layout->SetWeight(part, 4);
  } else if (*upper != part) {
    replaced = *upper;
    replaced->SetActive(false);
    layout->Replace(replaced, part);
  }
  fitCommandLine();
  return replaced;
}

void ScreenHome::AddViewKeeper(ViewKeeper keeper) { history_->AddKeeper(std::move(keeper)); }
void ScreenHome::ViewChanging() { history_->Changing(); }
void ScreenHome::ViewLeaving(ViewPlace::Kind to) { history_->Leaving(to); }
bool ScreenHome::GoBack() { return history_->Back(); }
bool ScreenHome::GoForward() { return history_->Forward(); }
void ScreenHome::LookUpIdentity(const std::string& id) { identity_->LookUp(id); }
const std::shared_ptr<RecordPane>& ScreenHome::IdentityPane() const { return identity_->Pane(); }
bool ScreenHome::IdentityShown() const { return identity_->Shown(); }
const ViewHistory& ScreenHome::History() const { return history_->History(); }

void ScreenHome::Open(const std::string& target) { load_->Open(target); }

void ScreenHome::SetProbedGraphics(std::optional<GraphicsForm> form) {
  probedGraphics_ = form;
  if (images_) images_->SetProbedGraphics(form);
}

const std::shared_ptr<ChangesView>& ScreenHome::ChangesPane() const { return changes_->Pane(); }
bool ScreenHome::ChangesShown() const { return changes_->Shown(); }
bool ScreenHome::LoadInProgress() const { return load_ && load_->InProgress(); }
const std::string& ScreenHome::FollowedDid() const { return follow_->FollowedDid(); }

void ScreenHome::SetWebSocketConnector(std::shared_ptr<atproto::WebSocketConnector> connector) {
  if (follow_) {
    follow_->SetWebSocketConnector(std::move(connector));
  } else {
    wsConnector_ = std::move(connector);
  }
}

}  // namespace kelpo

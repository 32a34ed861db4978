// ScreenHome: building the widget tree, routing keys, and the commands that load repositories.
#include "app/screen_home.h"

#include <algorithm>

#include "app/app.h"
#include "core/file.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/wdgt_alert.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/json_content.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"
#include "widgets/list_with_help.h"

namespace kelpo {

using toolkit::LinearLayoutHorizontal;

void ScreenHome::Init(App& app) {
  a = &app;
  r = &app.GetRepo();
  style = app.Style();

  menuLayout = toolkit::NewTopMenuLayout("home.toplayout", style);
  initMenu();
  initCli();
  initChanges();
  initFollow();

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
  pdsListing->SetOnSelect(
      [this](int64_t index, const std::string& item) { return selectPdsListingEntry(index, item); });
  pdsListing->SetOnChange(
      [this](int64_t index, const std::string& item) { return updateJsonView(index, item); });
  pdsListing->SetVimMode(a->Config().GetBool("vimMode"));

  jsonContent = NewJsonContent("jsoncontent", style);

  columns->Add(pdsListing);
  columns->Add(jsonContent);
  layout->Add(columns);
  layout->Add(cli);
  layout->SetWeight(columns, 4);

  menuLayout->SetWidget(layout);
  initExplorer();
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
  config.Set("vimMode", !config.GetBool("vimMode"));
  // A failed write keeps the new value for this run; there is nowhere useful to report it.
  (void)config.WriteConfig();
  update();
  return true;
}

void ScreenHome::initCli() {
  cli = toolkit::NewCli("home.cli", style);
  cli->SetVisible(true);
  if (!cli->HasCommand("getpds")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "getpds", [this](const std::vector<std::string>& words) { return cliGetPds(words); }));
  }
  if (!cli->HasCommand("opencar")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "opencar", [this](const std::vector<std::string>& words) { return cliOpenCar(words); }));
  }
}

void ScreenHome::Draw() {
  // The alert is never shown by this screen, so it is not drawn.
  a->DrawWidget(*menuLayout);
  drawExplorer();
}

bool ScreenHome::HandleKey(const KeyEvent& ev) {
  if (alert->Visible()) return alert->HandleKey(ev);
  if (explorerKey(ev)) return true;
  if (ev.Key() == KeyF12) {
    toggleCli();
    return true;
  }
  return menuLayout->HandleKey(ev);
}

void ScreenHome::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  menuLayout->HandleResize(ev);
  fitCommandLine();
}

void ScreenHome::fitCommandLine() {
  // On a short screen the pane's minimum height is more than its share of the body, and the
  // body's layout then runs past its last row, taking the prompt off the screen. The columns
  // give up the rows the pane needs.
  if (!layout->Contains(cli)) return;
  const int64_t excess = cli->GetY() + cli->GetH() - layout->GetH();
  if (excess <= 0) return;
  const int64_t columnsH = std::max<int64_t>(0, columns->GetH() - excess);
  columns->HandleResize(ResizeEvent{columns->GetW(), columnsH, Clock::now()});
  cli->SetPos(toolkit::Coord{cli->GetX(), std::max<int64_t>(0, cli->GetY() - excess)});
}

void ScreenHome::HandleTime(const TickEvent& ev) { menuLayout->HandleTime(ev); }

void ScreenHome::LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) {
  cli->LogText(toolkit::FormatPrintfArgs(format, args));
  showCli();
}

void ScreenHome::toggleCli() {
  if (layout->Contains(cli)) {
    hideCli();
  } else {
    showCli();
  }
}

void ScreenHome::showCli() {
  if (layout->Contains(cli)) return;
  layout->Add(cli);
  fitCommandLine();
}

void ScreenHome::hideCli() {
  if (!layout->Contains(cli)) return;
  layout->Delete(cli);
  // A hidden pane keeps no focus, so that it does not come back looking focused beside the
  // pane that now has the keys.
  cli->SetActive(false);
}

bool ScreenHome::cliGetPds(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'getpds <atproto id>'");
    return true;
  }
  // The fetch runs here and freezes the display; Ctrl-C typed meanwhile cancels it.
  Terminal* term = a->TScreen();
  const TimePoint asked = Clock::now();
  auto got = r->GetPDS(words[1], [term] { return term && term->InterruptPending(); });
  if (!got) {
    cli->Log("%s", got.error().message);
    return true;
  }
  const std::shared_ptr<Pds>& pds = *got;
  cli->Log("Retrieved: %s (%s)", pds->AtId.String(), pds->Did.String());
  if (pds->RefreshTime >= asked) logSinceLastLook(*pds);
  showPds(pds, pds->AtId.String() + " (" + pds->Did.String() + ")");
  return true;
}

bool ScreenHome::cliOpenCar(const std::vector<std::string>& words) {
  // The path is the rest of the line, so that a path holding blanks can be typed as it is.
  std::string path;
  for (size_t i = 1; i < words.size(); ++i) path += (i > 1 ? " " : "") + words[i];
  if (path.empty()) {
    Log("No path given.");
    Log("Usage: 'opencar <path to a .car file>'");
    return true;
  }
  PdsFetchResult got = LoadPdsFromCar(path);
  if (!got.status) {
    cli->Log("%s", got.status.error().message);
    return true;
  }
  cli->Log("Opened: %s (%s)", path, got.pds->Did.String());
  showPds(got.pds, path + " (" + got.pds->Did.String() + ")");
  return true;
}

void ScreenHome::Open(const std::string& target) {
  if (NamesLocalFile(target)) {
    cliOpenCar({"opencar", target});
  } else {
    cliGetPds({"getpds", target});
  }
}

void ScreenHome::showPds(std::shared_ptr<Pds> pds, const std::string& title) {
  closeChanges();
  pdsListing->SetTitle(title);
  pdsListingTypes.clear();
  std::vector<std::string> nsids = pds->NSIDStringList();
  pdsListingTypes.assign(nsids.size(), EntryNSID);
  pdsListing->SetList(std::move(nsids));
  hideCli();
  activePds = std::move(pds);
  resetListing();
}

bool ScreenHome::selectPdsListingEntry(int64_t index, const std::string& item) {
  return updateJsonView(index, item);
}

bool ScreenHome::updateJsonView(int64_t index, const std::string& item) {
  const auto count = static_cast<int64_t>(pdsListingTypes.size());
  if (index < 0 || index >= count) {
    Log("error finding pds listing type (idx: %d >= list length: %d", index, count);
    return false;
  }
  if (pdsListingTypes[static_cast<size_t>(index)] != EntryNSID) return false;
  auto nsid = atproto::ParseNSID(item);
  if (!nsid) {
    Log("error parsing NSID from %s: %s", item, nsid.error().message);
    return false;
  }
  if (!activePds) return false;
  (void)jsonContent->SetValue(activePds->GetRecordIdsFor(*nsid));
  return true;
}

void ScreenHome::update() {
  const bool vim = a->Config().GetBool("vimMode");
  pdsListing->SetVimMode(vim);
  if (keyList_) keyList_->SetVimMode(vim);
  if (recordPane_) recordPane_->SetVimMode(vim);
}

}  // namespace kelpo

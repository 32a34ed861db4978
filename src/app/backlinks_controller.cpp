// BacklinksController: the `r` list of the records referring to the record shown.
#include "app/backlinks_controller.h"

#include <vector>

#include "app/app.h"
#include "app/explorer_controller.h"
#include "app/help_entries.h"
#include "app/explorer_models.h"
#include "platform/config/config_store.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {

using toolkit::BuildEK;
using toolkit::BuildEKr;
using toolkit::NewKey;

namespace {

// The referring records: each one's path, and where the reference stands as its detail.
class BacklinkRows : public KeyListModel {
 public:
  // The rows are taken over by value and never changed afterwards, so the path that Item hands out
  // as a view stays good as long as this model lives.
  explicit BacklinkRows(std::vector<BacklinkIndex::Backlink> rows) : rows_(std::move(rows)) {}
  int64_t Size() const override { return static_cast<int64_t>(rows_.size()); }
  std::string_view Item(int64_t i) const override { return At(i).recordPath; }
  std::string Detail(int64_t i) const override { return At(i).jsonPath; }
  // There is no range check: `i` must lie in 0 to Size() - 1, which is why open() turns negative
  // indexes away first.
  const BacklinkIndex::Backlink& At(int64_t i) const { return rows_[static_cast<size_t>(i)]; }

 private:
  std::vector<BacklinkIndex::Backlink> rows_;
};

// The list's keys, for F1 and `help`.
constexpr HelpEntry kBacklinkKeys[] = {
    {"Up, Down, PgUp, PgDn", "move (j, k, Ctrl-F, Ctrl-B in vim mode)"},
    {"Home, End", "first, last record (g, G in vim mode)"},
    {"Enter, Right, l (vim)", "open the highlighted record"},
    {"Esc, Backspace, q, Left", "back to the record they refer to (h in vim)"},
    {"/", "filter as you type; Enter keeps, Esc clears"},
};

}  // namespace

// For example, 0 gives an empty string, 1 gives "referenced by 1 record here" and 3 gives
// "referenced by 3 records here".
std::string ReferencedByLine(size_t count) {
  if (count == 0) return {};
  return "referenced by " + std::to_string(count) + (count == 1 ? " record" : " records") + " here";
}

// The closures registered here with the host and the explorer's panes hold `this`, so the
// controller must still exist whenever one of them runs.
BacklinksController::BacklinksController(HomeHost& host, ExplorerController& explorer)
    : HomeController(host), explorer_(explorer) {
  list_ = NewKeyList("home.backlinks", style);
  list_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  list_->SetOnSelect([this](int64_t i) { open(i); });
  list_->SetOnBack([this] { back(); });
  for (auto key : {BuildEK(KeyBackspace), BuildEK(KeyBackspace2), BuildEKr(U'q')}) {
    list_->GetKeyMap().Add(NewKey(key, [this](const KeyEvent&) {
      back();
      return true;
    }));
  }
  view_ = toolkit::NewLinearLayout("home.layout.backlinks", style);
  view_->SetOrientation(toolkit::LinearLayoutHorizontal);
  view_->Add(list_);

  // Both panes get the key because either may have the focus while a record is shown; show()
  // answers false elsewhere, which leaves `r` unconsumed.
  for (toolkit::KeyMap* km : {&explorer_.KeyPane()->GetKeyMap(), &explorer_.RecordView()->GetKeyMap()}) {
    km->Add(NewKey(BuildEKr(U'r'), [this](const KeyEvent&) { return show(); }));
  }
  // Esc goes back too, before the menu bar takes it (with the list's filter open, the
  // filter has it).
  host_.AddKeys([this](const KeyEvent& ev) {
    if (ev.Key() != KeyEsc || ev.Modifiers() != ModNone || !Shown() || !list_->Active()) return false;
    // While the filter is being typed the list gets the key itself. Otherwise a true answer from
    // ClearFilter uses up this Esc, and only the next one goes back.
    if (list_->Typing() || list_->ClearFilter()) return list_->Typing() ? list_->HandleKey(ev) : true;
    back();
    return true;
  });
  host_.AddVimModeListener([this](bool on) { list_->SetVimMode(on); });
  // On the history of views the list stands for the record it lists for; its own keys go back.
  HomeHost::ViewKeeper keeper;
  keeper.capture = [this]() -> std::optional<ViewPlace> {
    if (!Shown()) return std::nullopt;
    auto place = explorer_.PlaceStoodFor();
    if (place) place->recordFocused = true;  // as going back from the list leaves it
    return place;
  };
  // The captured place is the explorer's, not one of the list's own, so this keeper declines every
  // restore.
  keeper.restore = [](const ViewPlace&) { return false; };
  keeper.backKeys = false;
  host_.AddViewKeeper(std::move(keeper));
  host_.AddViewHelp([this]() -> std::optional<HomeHost::ViewHelp> {
    if (!Shown()) return std::nullopt;
    HomeHost::ViewHelp help{"backlinks", {"On the list"}};
    AppendHelpEntries(help.keys, kBacklinkKeys);
    return help;
  });
  // Another snapshot on display: the list named records of the one before.
  host_.Displayed().Subscribe([this](const SnapshotChange&) {
    if (Shown()) back();
  });
}

bool BacklinksController::Shown() const { return host_.Body()->Contains(view_); }

bool BacklinksController::show() {
  if (!activePds || explorer_.CurrentView() != ExplorerController::View::Collection) return false;
  // The cast gives null when the pane holds another kind of model, and `r` then counts as not
  // handled.
  const auto* keys = dynamic_cast<const CollectionKeys*>(explorer_.KeyPane()->Model().get());
  const int64_t current = explorer_.KeyPane()->Current();
  if (!keys || current < 0) return false;
  target_ = keys->PathOf(current);
  auto rows = activePds->BacklinksTo(target_);
  // With nothing to list the key is still consumed, and the view on screen stays as it is.
  if (rows.empty()) {
    Log("No record here refers to %s.", target_);
    return true;
  }
  list_->SetTitle("referring to " + target_);
  list_->SetModel(std::make_shared<BacklinkRows>(std::move(rows)));
  auto replaced = host_.PutAboveCommandLine(view_);
  // A null answer must not overwrite the widget remembered earlier, or back() would lose its way
  // to it and fall back to the columns.
  if (replaced) replaced_ = replaced;
  host_.Body()->ActivateWidget(view_);
  view_->ActivateWidget(list_);
  return true;
}

void BacklinksController::back() {
  if (!Shown()) return;
  list_->SetActive(false);
  // The local pointer keeps the replaced widget alive across the reset until the host has it
  // again. Columns() serves when nothing was remembered.
  std::shared_ptr<toolkit::Widget> back = replaced_ ? replaced_ : host_.Columns();
  replaced_.reset();
  (void)host_.PutAboveCommandLine(back);
  host_.Body()->ActivateWidget(back);
  // The list was opened for a record, so the focus goes to the record pane even if `r` was pressed
  // on the keys. In other views the explorer's focus is left alone.
  if (explorer_.CurrentView() == ExplorerController::View::Collection) {
    explorer_.KeyPane()->SetActive(false);
    explorer_.RecordView()->SetActive(true);
  }
}

void BacklinksController::open(int64_t index) {
  const auto* rows = dynamic_cast<const BacklinkRows*>(list_->Model().get());
  if (!rows || index < 0) return;
  // A copy, so the path stays valid whatever back() and OpenRecord do to the list and its model.
  const std::string path = rows->At(index).recordPath;
  // Going back first takes the list off the screen before the explorer opens the record; if that
  // fails, the user is at the record the list was opened for.
  back();
  if (!explorer_.OpenRecord(path)) Log("record not found: %s", path);
}

}  // namespace kelpo

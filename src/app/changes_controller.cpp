// ChangesController: the changes command and the since line after a download.
#include "app/changes_controller.h"

#include "app/app.h"
#include "app/changes_rows.h"
#include "app/help_entries.h"
#include "data/repo_changes.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/changes_view.h"

namespace kelpo {

namespace {

// The changes view's keys, for F1 and `help`.
constexpr HelpEntry kChangesListKeys[] = {
    {"Up, Down, PgUp, PgDn", "move in the changed records (j, k in vim mode)"},
    {"Home, End", "first, last record"},
    {"Right, Enter", "show the record's versions"},
    {"Left", "close the view (back to the view before)"},
};
constexpr HelpEntry kChangesVersionKeys[] = {
    {"Up, Down, PgUp, PgDn", "scroll the versions (j, k in vim mode)"},
    {"Home, End", "top, bottom of the versions"},
    {"Right, l (vim)", "scroll long lines sideways"},
    {"Left, h (vim)", "scroll back; at the first column, to the list"},
};
constexpr HelpEntry kChangesAnywhereKeys[] = {
    {"s", "switch between the line diff and the two columns"},
    {"q", "close the view, anywhere in it (never quits)"},
};

}  // namespace

ChangesController::ChangesController(HomeHost& host) : HomeController(host) {
  changesView_ = NewChangesView("home.changes", style);
  // Closing is a step back: to the view it stood in for, or the place behind it.
  changesView_->SetOnClose([this] {
    // When the history has no step to take, the view is closed directly, which puts back the
    // widget it replaced.
    if (!host_.GoBack()) closeChanges();
  });
  host_.AddViewKeeper({[this]() -> std::optional<ViewPlace> {
                         // No answer while the view is off the screen, so the place is described
                         // by whichever keeper's view is shown.
                         if (!Shown()) return std::nullopt;
                         ViewPlace place;
                         place.kind = ViewPlace::Kind::Changes;
                         place.cursor = changesView_->Cursor();
                         return place;
                       },
                       [this](const ViewPlace& place) {
                         // False leaves places of other kinds to the other keepers.
                         if (place.kind != ViewPlace::Kind::Changes) return false;
                         (void)cliChanges({});
                         // The command may only have logged that there is nothing to show, so the
                         // cursor moves only if the view came up, and only after its rows are set.
                         // The place counts as handled either way.
                         if (Shown()) changesView_->MoveTo(place.cursor);
                         return true;
                       }});
  host_.AddViewHelp([this]() -> std::optional<HomeHost::ViewHelp> {
    if (!Shown()) return std::nullopt;
    HomeHost::ViewHelp help{"changes", {"On the list"}};
    AppendHelpEntries(help.keys, kChangesListKeys);
    help.keys.push_back("In the versions");
    AppendHelpEntries(help.keys, kChangesVersionKeys);
    AppendHelpEntries(help.keys, kChangesAnywhereKeys);
    return help;
  });
  host_.AddCommand("changes", [this](const std::vector<std::string>& words) { return cliChanges(words); });
  host_.Displayed().Subscribe([this](const SnapshotChange& change) { onDisplayed(change); });
}

// Asked from the layout rather than kept as a flag, so it stays right when something else takes
// the view's place.
bool ChangesController::Shown() const { return host_.Body()->Contains(changesView_); }

void ChangesController::onDisplayed(const SnapshotChange& change) {
  // Other kinds of change leave an open view alone.
  if (change.kind != SnapshotChange::Kind::Replaced) return;
  // Only a download is reported in the log, while closing below follows every replacement, because
  // the rows describe the snapshot shown before.
  if (change.downloaded && activePds) logSinceLastLook(*activePds);
  closeChanges();
}

void ChangesController::logSinceLastLook(const RepoSnapshot& pds) {
  // A first download has nothing to say: its log stays as it always was.
  if (!pds.SinceLastLook() ||
      pds.SinceLastLook()->outcome == ChangesSinceLastLook::Outcome::NoEarlierCopy) {
    return;
  }
  cli->Log("%s", SinceLine(*pds.SinceLastLook(), Clock::now()));
}

// The words are ignored, and each path returns true: having nothing to show is explained in the
// log, not treated as an unknown command.
bool ChangesController::cliChanges(const std::vector<std::string>&) {
  if (!activePds) {
    Log("No repository loaded: getpds first, then changes.");
    return true;
  }
  // With a follow's commits, the changes run on to the newest revision shown.
  if (activePds->SinceLastLook() && activePds->SinceLastLook()->live) {
    // This case comes before the checks of the outcome, so followed commits can be shown even when
    // the download itself had no earlier copy to compare with. The combined diff is wrapped as a
    // Compared result, so showChanges handles it like a plain one.
    ChangesSinceLastLook shown{ChangesSinceLastLook::Outcome::Compared,
                               ChangesToShow(*activePds->SinceLastLook()), {}, nullptr};
    showChanges(shown, " (followed live to rev " + shown.diff->after.rev + ")");
    return true;
  }
  if (!activePds->SinceLastLook()) {
    Log("No changes for %s: only a repository downloaded with getpds is compared with its "
        "earlier copy.",
        activePds->AccountDid().String());
    return true;
  }
  const ChangesSinceLastLook& changes = *activePds->SinceLastLook();
  // Only a Compared outcome may go on to showChanges, which needs a diff; for the others SinceLine
  // supplies the reason.
  if (changes.outcome != ChangesSinceLastLook::Outcome::Compared) {
    Log("No changes to show for %s: %s", activePds->AccountDid().String(),
        SinceLine(changes, Clock::now()));
    return true;
  }
  showChanges(changes, "");
  return true;
}

// `changes.diff` must be set, as it is dereferenced unchecked. `live` is an addition to the title,
// empty when no commits are followed.
void ChangesController::showChanges(const ChangesSinceLastLook& changes, const std::string& live) {
  // Announced while the old view is still in place, so that the history can capture it. Running
  // the command again with the view open only refreshes it and adds no step.
  if (!Shown()) host_.ViewChanging();
  std::string since = SinceLine(changes, Clock::now());
  changesView_->SetChanges("Changes " + since + live + " (" + activePds->AccountDid().String() + ")",
                           ChangeRowsOf(*changes.diff));
  changesView_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  // Skipped when the view is already up: changesReplaced_ must keep naming the widget from before
  // it, or closing would have nothing to return to.
  if (!Shown()) {
    auto replaced = host_.PutAboveCommandLine(changesView_);
    changesReplaced_ = replaced ? replaced : host_.Columns();
  }
  host_.Body()->ActivateWidget(changesView_);
}

void ChangesController::closeChanges() {
  // This makes closing harmless when the view is not up, so onDisplayed can call it for every
  // replaced snapshot.
  if (!Shown()) return;
  changesView_->SetActive(false);
  // Held in a local so the widget outlives the reset of the member until the layout has it again.
  std::shared_ptr<toolkit::Widget> back = changesReplaced_ ? changesReplaced_ : host_.Columns();
  changesReplaced_.reset();
  (void)host_.PutAboveCommandLine(back);
  host_.Body()->ActivateWidget(back);
}

}  // namespace kelpo

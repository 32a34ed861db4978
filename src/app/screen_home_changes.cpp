// ScreenHome: what changed since the last look. After a download the log says it in one line;
// the `changes` command puts the changes view in the place of the upper part until it is
// closed (q, or Left in its list).
#include <algorithm>

#include "app/app.h"
#include "app/changes_rows.h"
#include "app/screen_home.h"
#include "data/repo_changes.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/changes_view.h"

namespace kelpo {

void ScreenHome::initChanges() {
  changesView_ = NewChangesView("home.changes", style);
  changesView_->SetOnClose([this] { closeChanges(); });
  if (!cli->HasCommand("changes")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "changes", [this](const std::vector<std::string>& words) { return cliChanges(words); }));
  }
}

bool ScreenHome::ChangesShown() const { return layout->Contains(changesView_); }

void ScreenHome::logSinceLastLook(const Pds& pds) {
  // A first download has nothing to say: its log stays as it always was.
  if (!pds.sinceLastLook ||
      pds.sinceLastLook->outcome == ChangesSinceLastLook::Outcome::NoEarlierCopy) {
    return;
  }
  cli->Log("%s", SinceLine(*pds.sinceLastLook, Clock::now()));
}

bool ScreenHome::cliChanges(const std::vector<std::string>&) {
  if (!activePds) {
    Log("No repository loaded: getpds first, then changes.");
    return true;
  }
  // With a follow's commits, the changes run on to the newest revision shown.
  if (activePds->sinceLastLook && activePds->sinceLastLook->live) {
    ChangesSinceLastLook shown{ChangesSinceLastLook::Outcome::Compared,
                               ChangesToShow(*activePds->sinceLastLook), {}, nullptr};
    showChanges(shown, " (followed live to rev " + shown.diff->after.rev + ")");
    return true;
  }
  if (!activePds->sinceLastLook) {
    Log("No changes for %s: only a repository downloaded with getpds is compared with its "
        "earlier copy.",
        activePds->Did.String());
    return true;
  }
  const ChangesSinceLastLook& changes = *activePds->sinceLastLook;
  if (changes.outcome != ChangesSinceLastLook::Outcome::Compared) {
    Log("No changes to show for %s: %s", activePds->Did.String(),
        SinceLine(changes, Clock::now()));
    return true;
  }
  showChanges(changes, "");
  return true;
}

void ScreenHome::showChanges(const ChangesSinceLastLook& changes, const std::string& live) {
  std::string since = SinceLine(changes, Clock::now());
  changesView_->SetChanges("Changes " + since + live + " (" + activePds->Did.String() + ")",
                           ChangeRowsOf(*changes.diff));
  changesView_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  if (!ChangesShown()) {
    const auto& children = layout->Widgets();
    auto upper = std::find_if(children.begin(), children.end(),
                              [this](const auto& c) { return c != cli; });
    changesReplaced_ = upper == children.end() ? columns : *upper;
    if (upper == children.end()) {
      layout->Insert(changesView_, 0);
      layout->SetWeight(changesView_, 4);
    } else {
      changesReplaced_->SetActive(false);
      layout->Replace(changesReplaced_, changesView_);
    }
    fitCommandLine();
  }
  layout->ActivateWidget(changesView_);
}

void ScreenHome::closeChanges() {
  if (!ChangesShown()) return;
  changesView_->SetActive(false);
  std::shared_ptr<toolkit::Widget> back = changesReplaced_ ? changesReplaced_ : columns;
  changesReplaced_.reset();
  layout->Replace(changesView_, back);
  fitCommandLine();
  layout->ActivateWidget(back);
}

}  // namespace kelpo

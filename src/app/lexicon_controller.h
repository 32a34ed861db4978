// LexiconController: what the records' lexicons say, on screen. After each snapshot is put on
// display, every record is checked against its collection's lexicon off the loop's thread
// (a newer snapshot cancels the check and discards its results); the collection view's key
// list then says on its bottom edge how many records of the collection are invalid. The
// record pane shows a record's verdict on its top edge, marks the rows of its problems (`!`
// lists them in the log, then steps the cursor from one to the next) and, on its bottom
// edge, the cursor row's problem or the description the lexicon gives that field. The
// command `lexicon <nsid>` shows a lexicon document in the schema view, a record pane of its
// own in the upper part's place, on the history of views.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/background_jobs.h"
#include "app/home_controller.h"
#include "app/view_history.h"
#include "atproto/lexicon/lexicon_validator.h"
#include "data/snapshot_lint.h"

namespace kelpo::toolkit {
class LinearLayout;
}

namespace kelpo {

class ExplorerController;
class JsonDocument;
class RecordPane;

class LexiconController : public HomeController {
 public:
  // Built before the explorer, so that `lexicon` is completed and listed before its commands;
  // Attach hooks it to the explorer's record pane and key list and starts the checks.
  explicit LexiconController(HomeHost& host);
  ~LexiconController() override;
  void Attach(ExplorerController& explorer);

  // The schema view's pane, and whether the view is on screen.
  const std::shared_ptr<RecordPane>& Pane() const { return pane_; }
  bool Shown() const;
  // Whether the check of the snapshot on display is still running; its counts once it ended.
  bool Checking() const { return checking_; }
  const std::map<std::string, CollectionLint>& Counts() const { return counts_; }
  // The words the key list's bottom edge has for `collection`: "checking…", "3 invalid",
  // "all valid", "no lexicon"; empty when nothing is known of it.
  std::string CountText(const std::string& collection) const;

 private:
  struct Checker;

  // A snapshot on display: the check of the one before is dropped and a new one starts.
  void startCheck();
  // The record pane shows the record at `path`: its verdict, marks and notes.
  void markRecord(const std::string& path);
  void markKeyList();
  bool stillMarked() const;
  // `!` in the record pane: the problems in the log, then the cursor from one to the next.
  bool stepProblems();
  bool cliLexicon(const std::vector<std::string>& words);
  // Enter in the schema view: the document a reference on that line names.
  void openReference(int64_t line);
  void showSchema(const std::string& nsid, const std::string& text, const std::string& from);
  void leave();
  std::optional<ViewPlace> capturePlace() const;
  bool restorePlace(const ViewPlace& place);

  ExplorerController* explorer_ = nullptr;
  bool noColor_ = false;
  // The check of the snapshot on display: its generation (one per snapshot put on display),
  // its job, the linter its records are checked with and, once it ended, the counts.
  uint64_t generation_ = 0;
  std::optional<JobId> job_;
  std::shared_ptr<Checker> checker_;
  bool checking_ = false;
  std::map<std::string, CollectionLint> counts_;
  // The record the record pane shows, as it was marked; whether the pane still shows it.
  std::string markedPath_;
  std::weak_ptr<const JsonDocument> markedDoc_;  // still the pane's while it shows the record
  std::vector<atproto::LexProblem> problems_;
  bool problemsListed_ = false;
  // The schema view.
  std::shared_ptr<RecordPane> pane_;
  std::shared_ptr<toolkit::LinearLayout> view_;
  std::string schemaNsid_;
  std::string schemaText_;
  std::string schemaFrom_;
};

}  // namespace kelpo

// LoadController: putting a repository on display. `getpds <handle|did>` fetches an account's
// repository (from the cache when a fresh copy is there), and `getpds` of an at:// URI or a
// web address (atproto::ParseAddress) the account it names, then opens the collection or
// record it names as `show` does; `opencar <path>` opens a file;
// either runs as a background job whose progress is the command line pane's title, which
// Ctrl-C cancels, and whose result is put on display in one step. A fetch that failed for want
// of a network names the last downloaded copy of the account.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/background_jobs.h"
#include "app/home_controller.h"
#include "atproto/identity/syntax.h"
#include "data/models/pds_fetch.h"
#include "data/repo.h"

namespace kelpo {

class LoadController : public HomeController {
 public:
  explicit LoadController(HomeHost& host);

  // Loads `target` as `getpds` does for a handle, a DID or an address, or as `opencar` does
  // for any other word that names a file (NamesLocalFile).
  void Open(const std::string& target);
  // Whether a getpds or opencar is running (off the loop's thread).
  bool InProgress() const { return loadJob_ != 0; }

 private:
  bool cliGetPds(const std::vector<std::string>& words);
  bool cliOpenCar(const std::vector<std::string>& words);
  // Logs what verifying `pds` found: before the load's message, or, for a repository that
  // failed a check, after it is shown, opening the pane.
  void logVerification(const RepoSnapshot& pds, bool afterShowing);
  // After `pds` is shown: opens what `uri` names in it, as `show <uri>` does, unless a check
  // of it failed.
  void openLoaded(const RepoSnapshot& pds, const atproto::AtUri& uri);

  // A load off the loop's thread: `work` runs on a job's thread with the job's cancellation,
  // progress and a thread pool; `done` runs on the loop's thread with its result, unless the
  // load was cancelled ("<what>: cancelled" is logged then).
  struct LoadResult {
    Result<RepoSnapshot::Ptr> got;
    std::string note;  // a second line for the log
    std::vector<std::string> notices;  // what the download told (FetchOptions::notice), in order
  };
  using LoadWork = std::function<LoadResult(FetchOptions)>;
  using LoadDone = std::function<void(LoadResult)>;
  void startLoad(std::string what, LoadWork work, LoadDone done);
  bool refuseSecondLoad();
  void setLoadLine(const std::string& text);
  static std::string OfflineNote(const std::string& dataDir, const std::string& id);
  // Puts a loaded snapshot on display, the listing titled `title`; `downloaded`: fetched just
  // now, so it may say what changed since the earlier copy.
  void showPds(RepoSnapshot::Ptr pds, const std::string& title, bool downloaded);

  JobId loadJob_ = 0;     // the running load, 0 for none
  std::string loadWhat_;  // its command line, the account an address names in its place
};

}  // namespace kelpo

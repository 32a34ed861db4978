// BackupController: the backup command of the home screen.
#include "app/backup_controller.h"

#include <chrono>
#include <optional>

#include "app/app.h"
#include "core/thread_pool.h"
#include "data/backup_writer.h"
#include "data/network_clients.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {

namespace {

// The log names at most so many missing blobs and problems; backup.json has them all.
constexpr size_t kMaxLoggedLines = 10;

}  // namespace

BackupController::BackupController(HomeHost& host) : HomeController(host) {
  host_.AddCommand("backup", [this](const std::vector<std::string>& words) { return cliBackup(words); });
  // The App cancels the backup on Ctrl-C; the title says so until it has stopped. The key
  // goes on.
  host_.AddKeys([this](const KeyEvent& ev) {
    if (ev.Key() == KeyCtrlC && InProgress()) setTitle("backup: cancelling");
    return false;
  });
}

void BackupController::setTitle(const std::string& text) {
  // The title is shared with repository loads, and a running load keeps it: backup texts are
  // dropped meanwhile, not queued.
  if (!host_.LoadInProgress()) cli->SetTitle(text);
}

bool BackupController::cliBackup(const std::vector<std::string>& words) {
  // words[0] is the command itself, so a folder needs at least two words.
  if (words.size() < 2 || words[1].empty()) {
    Log("No folder given.");
    Log("Usage: 'backup <folder>'");
    return true;
  }
  if (!activePds || activePds->AccountDid().String().empty()) {
    Log("No account on display: load one with getpds first");
    return true;
  }
  // job_ is nonzero from Start until the closure with the outcome runs, so one backup at most is
  // in progress per controller.
  if (InProgress()) {
    Log("A backup is still running; wait for it, or press Ctrl-C to cancel it");
    return true;
  }
  auto clients = NewNetworkClients(a->Config());
  if (!clients) {
    Log("%s", clients.error().message);
    return true;
  }
  const std::string did = activePds->AccountDid().String();
  // The rest of the line is the folder, blanks and all.
  std::string folder = words[1];
  // The words {"backup", "My", "Docs"} give the folder "My Docs".
  for (size_t i = 2; i < words.size(); ++i) folder += " " + words[i];
  Log("Backing up %s into %s", did, folder);
  setTitle("backup");
  BackgroundJobs::Options options;
  options.name = "backup " + did;
  options.cancelOnInterrupt = true;
  options.onProgress = [this](const std::string& text) {
    if (InProgress()) setTitle(text);
  };
  // The work gets its own clients, did and folder, so the worker never reads activePds, which may
  // change meanwhile. The assignment to job_ cannot overwrite the reset to 0 below, however fast
  // the job ends: that closure waits until the loop has finished the current event.
  job_ = a->Jobs().Start(options, [this, clients = std::move(*clients), did, folder](JobContext& job) {
    ThreadPool pool;
    BackupOptions backup;
    backup.pool = &pool;
    backup.cancelled = job.CancelFn();
    // Reports come with every piece received; a few a second are enough for the title.
    auto last = std::chrono::steady_clock::time_point{};
    std::optional<BackupProgress::Stage> lastStage;
    // The references are to locals of the work, so the callback may be used only while RunBackup
    // runs.
    backup.progress = [&job, &last, &lastStage](const BackupProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      // A new stage passes at once, as does the first report, since lastStage starts empty. Within
      // one stage, after a report at 0 ms one at 40 ms is dropped and one at 120 ms passes;
      // dropped reports do not move `last`.
      if (lastStage == p.stage && now - last < std::chrono::milliseconds(100)) return;
      last = now;
      lastStage = p.stage;
      job.Progress("backup: " + DescribeBackupProgress(p));
    };
    Result<BackupManifest> got = RunBackup(clients, did, folder, backup);
    // A cancel that comes after the backup has succeeded does not hide the success. This must be
    // read before `got` is moved into the closure.
    const bool cancelled = job.Cancelled() && !got;
    // The log, the title and job_ belong to the loop's thread, so the outcome is handled there.
    job.PostToLoop([this, got = std::move(got), cancelled, folder] {
      job_ = 0;
      setTitle("");
      if (cancelled) {
        Log("backup: cancelled; the blobs saved so far are kept, run it again to continue");
        return;
      }
      if (!got) {
        Log("backup: %s", got.error().message);
        return;
      }
      const BackupManifest& m = *got;
      Log("Backed up %s at rev %s into %s: %d records, %d blobs, %d missing", m.did, m.rev, folder,
          static_cast<int64_t>(m.records), static_cast<int64_t>(m.blobs.size()),
          static_cast<int64_t>(m.missing.size()));
      // The count runs on past the limit and covers both lists: 7 missing blobs and 5 problems log
      // 7 and 3 lines, leave `logged` at 12 and end with "and 2 more".
      size_t logged = 0;
      for (const MissingBlob& blob : m.missing) {
        if (logged++ < kMaxLoggedLines) Log("blob %s missing: %s", blob.cid, blob.reason);
      }
      for (const std::string& problem : m.problems) {
        if (logged++ < kMaxLoggedLines) Log("%s", problem);
      }
      if (logged > kMaxLoggedLines) {
        Log("and %d more (see backup.json)", static_cast<int64_t>(logged - kMaxLoggedLines));
      }
    });
  });
  return true;
}

}  // namespace kelpo

// The `backup` sub-command: a verified copy of an account in a folder (the repository, the
// blobs, the DID document, the PLC log, the manifest), or with --check the offline check of
// such a folder. Exit status 0 only when everything was fetched and checked (or holds).
#include "cmd/backup.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <memory>

#include "cmd/backup_progress.h"
#include "cmd/error_line.h"
#include "core/thread_pool.h"
#include "data/backup_check.h"
#include "data/backup_writer.h"
#include "data/network_clients.h"

namespace kelpo::cmd {
namespace {

// Set by SIGINT and SIGTERM while a backup runs: the transfers stop, what is complete stays.
// A lock-free atomic, so the handler may set it and every thread read it.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) { gInterrupted.store(true); }

// Ctrl-C and SIGTERM end the backup through its cancellation instead of killing it, for the
// time the guard lives.
class InterruptGuard {
 public:
  InterruptGuard() {
    gInterrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &oldInt_);
    ::sigaction(SIGTERM, &action, &oldTerm_);
  }
  ~InterruptGuard() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

int RunCheck(const std::string& folder, bool json) {
  ThreadPool pool;
  auto check = CheckBackup(folder, &pool);
  if (!check) {
    PrintError(std::cerr, check.error().message);
    return 1;
  }
  if (json) {
    nlohmann::ordered_json out = {{"holds", check->Holds()},
                                  {"records", check->records},
                                  {"blobsChecked", check->blobsChecked},
                                  {"verification", check->verification},
                                  {"problems", check->problems}};
    std::cout << out.dump() << '\n';
  } else {
    for (const std::string& problem : check->problems) std::cout << problem << '\n';
    if (check->Holds()) {
      std::cout << "backup holds: " << check->verification << "; " << check->blobsChecked
                << " blobs checked\n";
    } else {
      std::cout << "backup does not hold: " << check->problems.size() << " problems\n";
    }
  }
  std::cout.flush();
  return std::cout && check->Holds() ? 0 : 1;
}

int RunBackupCommand(const Settings& settings, const std::string& target, const std::string& folder,
                     bool json) {
  InterruptGuard guard;
  BackupProgressBar bar(STDERR_FILENO);
  ThreadPool pool;
  BackupOptions options;
  options.pool = &pool;
  options.cancelled = [] { return gInterrupted.load(); };
  options.progress = [&bar](const BackupProgress& progress) { bar.Show(progress); };
  auto manifest = RunBackup(NetworkClients(settings), target, folder, options);
  bar.Clear();
  if (!manifest) {
    if (gInterrupted.load()) {
      PrintError(std::cerr, "backup interrupted; the blobs saved so far are kept, run it again to continue");
    } else {
      PrintError(std::cerr, manifest.error().message);
    }
    return 1;
  }
  for (const MissingBlob& blob : manifest->missing) {
    PrintError(std::cerr, "blob " + blob.cid + " missing: " + blob.reason);
  }
  for (const std::string& problem : manifest->problems) PrintError(std::cerr, problem);
  if (json) {
    std::cout << manifest->SummaryJson().dump() << '\n';
    std::cout.flush();
  } else if (bar.Active()) {
    std::cerr << "backed up " << manifest->did << " at rev " << manifest->rev << ": "
              << manifest->records << " records, " << manifest->blobs.size() << " blobs"
              << (manifest->missing.empty() ? "" : ", " + std::to_string(manifest->missing.size()) + " missing")
              << '\n';
  }
  return std::cout && manifest->Complete() ? 0 : 1;
}

}  // namespace

void RegisterBackup(CLI::App& root, Commands& commands) {
  CLI::App* backup = root.add_subcommand(
      "backup", "Back up an account into a folder (repository, blobs, DID document, PLC log), "
                "or check such a folder offline with --check");
  auto check = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  auto target = std::make_shared<std::string>();
  auto folder = std::make_shared<std::string>();
  backup->add_flag("--check", *check, "Verify the backup in the folder offline");
  backup->add_flag("--json", *json, "Print the manifest's summary (or the check's outcome) as JSON");
  backup->add_option("target", *target, "Handle or DID (with --check: the folder)")->required();
  backup->add_option("folder", *folder, "The backup folder");

  commands.Add(backup, std::cerr, [check, json, target, folder](ConfigStore&, const Settings& settings) {
    if (*check) {
      if (!folder->empty()) {
        PrintError(std::cerr, "backup --check takes one folder");
        return 1;
      }
      return RunCheck(*target, *json);
    }
    if (folder->empty()) {
      PrintError(std::cerr, "backup takes a handle or DID and a folder");
      return 1;
    }
    return RunBackupCommand(settings, *target, *folder, *json);
  });
}

}  // namespace kelpo::cmd

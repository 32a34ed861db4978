// The offline check of a backup folder.
#include "data/backup_check.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "atproto/identity/identity.h"
#include "atproto/identity/plc_audit.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "core/utf8.h"
#include "data/backup_manifest.h"
#include "data/backup_writer.h"
#include "data/blob_download.h"
#include "data/blob_index.h"
#include "data/models/pds_verify.h"
#include "data/models/repo_snapshot.h"
#include "helpers/path.h"

namespace kelpo {

// Faults are gathered as lines in check.problems and the check goes on after them, so one run can
// name many; an error is returned only when the folder or its manifest cannot be read, or on
// cancelling. Blob files are hashed first into `good` and `reported`, and the references of
// records and manifest are then held against those two sets, so the hashing has to come before the
// comparisons.
Result<BackupCheck> CheckBackup(const std::string& folder, ThreadPool* pool,
                                const atproto::CancelFn& cancelled) {
  const auto cancelledNow = [&] { return cancelled && cancelled(); };
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    // Another errno, such as EACCES, does not end the check here: it goes on to the manifest read,
    // whose message gives the cause if that fails too.
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ErrorKind::NotFound, folder + ": no such folder");
  } else if (!S_ISDIR(st.st_mode)) {
    return Fail(ErrorKind::InvalidInput, folder + ": not a folder");
  }
  auto manifestText = ReadRegularFile(Path(folder, std::string(kBackupManifestFile)), 64 << 20);
  if (!manifestText) {
    return Fail(ErrorKind::NotFound, folder + ": no " + std::string(kBackupManifestFile) + ": " +
                                         manifestText.error().message);
  }
  BackupCheck check;
  auto manifest = ParseBackupManifest(*manifestText);
  // An unreadable manifest text is a problem, not an error. The repository and the blobs are still
  // checked, so `manifest` must be tested before each use below.
  if (!manifest) check.problems.push_back(manifest.error().message);

  // The repository, against the DID document beside it.
  const std::string carPath = Path(folder, std::string(kBackupRepoFile));
  UnpackOptions unpack;
  unpack.pool = pool;
  unpack.cancelled = cancelled;
  auto snapshot = RepoSnapshot::FromFile(carPath, unpack);
  if (!snapshot) {
    // Without a snapshot there is no DID to check against, so the DID document, the PLC log and
    // the records' references are skipped; the blob files are still hashed.
    check.problems.push_back(std::string(kBackupRepoFile) + ": " + snapshot.error().message);
  } else {
    check.records = (*snapshot)->RecordCount();
    const atproto::DID& did = (*snapshot)->AccountDid();
    if (manifest && manifest->did != did.String()) {
      check.problems.push_back(std::string(kBackupRepoFile) + " is the repository of " + did.String() +
                               ", the manifest names " + PrintableAscii(manifest->did));
    }
    auto docText = ReadRegularFile(Path(folder, std::string(kBackupDidDocumentFile)), 1 << 20);
    // A failed read is carried into the same Result as a failed parse, so one branch below reports
    // both.
    auto identity = docText ? atproto::ParseDIDDocument(did, *docText)
                            : Result<atproto::Identity>(std::unexpected(docText.error()));
    if (!identity) {
      check.problems.push_back(std::string(kBackupDidDocumentFile) + ": " + identity.error().message);
    } else {
      const atproto::RepoVerification verified =
          VerifyFetchedRepository((*snapshot)->Repository(), *identity, pool);
      // Kept whether or not the repository verifies; a failure is repeated as a problem so that
      // Holds() turns false.
      check.verification = verified.Line();
      if (!verified.Verified()) check.problems.push_back(std::string(kBackupRepoFile) + ": " + verified.Line());
    }
    // A did:plc's operation log, as a chain that ends in the DID.
    if (did.Method() == "plc") {
      const std::string logName(kBackupPlcLogFile);
      auto log = ReadRegularFile(Path(folder, logName), 64 << 20);
      auto audit = log ? atproto::CheckPlcAuditLog(did, *log)
                       : Result<atproto::PlcAudit>(std::unexpected(log.error()));
      if (!audit) {
        check.problems.push_back(logName + ": " + audit.error().message);
      } else if (!audit->ChainHolds()) {
        check.problems.push_back(logName + ": " + *audit->chainError);
      }
    }
  }
  // A cancelled load may have left its error among the problems. Returning here drops them, so
  // cancelling is not mistaken for a damaged backup.
  if (cancelledNow()) return atproto::FailCancelled();

  // Every blob file against its name.
  const std::string blobsDir = Path(folder, std::string(kBackupBlobsFolder));
  std::vector<std::string> names;
  if (DIR* d = ::opendir(blobsDir.c_str())) {
    while (dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      // The leading dot rules out "." and ".." as well as a download's unfinished
      // ".<cid>.<digits>.part".
      if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    ::closedir(d);
  } else {
    check.problems.push_back(std::string(kBackupBlobsFolder) + ": cannot be read");
  }
  // readdir gives no fixed order; sorting makes the problems come out in the same order on each
  // run.
  std::sort(names.begin(), names.end());
  // One slot per name, sized before the threads start, so each index is written by one range only
  // and needs no lock. An empty slot means the file is good.
  std::vector<std::string> faults(names.size());
  auto checkRange = [&](size_t begin, size_t end) {
    // Cancelling leaves the remaining slots empty, which would read as good. The cancel test after
    // the hashing must therefore stay ahead of the loop that reads `faults`.
    for (size_t i = begin; i < end && !cancelledNow(); ++i) {
      const std::string shown = std::string(kBackupBlobsFolder) + "/" + PrintableAscii(names[i]);
      auto cid = BlobFileName(names[i]);
      // The name must equal the canonical text, not merely parse: lookups below use that spelling,
      // so a file under another spelling of a valid CID would not be found.
      if (!cid || *cid != names[i]) {
        faults[i] = shown + ": not named by a blob CID";
        continue;
      }
      auto parsed = ParseBlobCid(names[i]);
      auto matches = parsed ? FileMatchesCid(Path(blobsDir, names[i]), *parsed) : Result<bool>(false);
      if (!matches) {
        faults[i] = shown + ": " + matches.error().message;
      } else if (!*matches) {
        faults[i] = shown + ": does not match its CID";
      }
    }
  };
  if (pool) {
    pool->ParallelFor(names.size(), 8, checkRange);
  } else {
    checkRange(0, names.size());
  }
  if (cancelledNow()) return atproto::FailCancelled();
  // Counts the faulty files too: with three files and one bad hash this is 3, while `good` holds 2
  // names and `reported` 1.
  check.blobsChecked = names.size();
  std::set<std::string> good;
  std::set<std::string> reported;  // each blob's fault once
  for (size_t i = 0; i < names.size(); ++i) {
    if (faults[i].empty()) {
      good.insert(names[i]);
    } else {
      check.problems.push_back(faults[i]);
      // Keeps a damaged file that a record also refers to from being listed a second time as
      // missing.
      reported.insert(names[i]);
    }
  }
  // What the backup itself recorded as missing, and why: each such blob fails the check
  // whether or not a file of its name is there now.
  std::map<std::string, std::string> recordedMissing;
  if (manifest) {
    for (const MissingBlob& blob : manifest->missing) {
      // For a CID recorded twice the first reason stays. The key goes through PrintableAscii just
      // as the manifest's blob list does below, so both sides compare alike.
      recordedMissing.try_emplace(PrintableAscii(blob.cid), PrintableAscii(blob.reason, 300));
    }
  }
  auto recordedAsMissing = [&](const std::string& name) {
    // at() throws for an unknown name, so callers pass only names found in recordedMissing.
    const std::string& reason = recordedMissing.at(name);
    return "the backup recorded it as missing" + (reason.empty() ? std::string() : ": " + reason);
  };
  auto missing = [&](const std::string& name, const std::string& where) {
    // Tested before `good`, because a recorded blob is a problem even when its file now hashes
    // correctly.
    if (recordedMissing.contains(name)) {
      if (!reported.insert(name).second) return;
      check.problems.push_back("blob " + name + " (" + where + "): " + recordedAsMissing(name));
      return;
    }
    // A good name returns before the insert and never enters `reported`. When two records share an
    // absent blob, only the first `where` is shown.
    if (good.contains(name) || !reported.insert(name).second) return;
    check.problems.push_back("blob " + name + " (" + where + "): missing");
  };

  // Every blob a record refers to, and every blob the manifest lists.
  if (snapshot) {
    // Records go before the manifest's list, so a blob missing from both is reported with the
    // record that needs it.
    auto refs = CollectBlobs(**snapshot);
    if (!refs) {
      check.problems.push_back(refs.error().message);
    } else {
      for (const BlobEntry& ref : *refs) {
        auto name = BlobFileName(ref.cid);
        const std::string where = ref.records.empty() ? std::string("a record") : ref.records.front();
        if (!name) {
          // A CID that gives no name cannot be looked up in `reported`, so each such entry adds
          // its own line.
          check.problems.push_back(where + " refers to " + name.error().message);
        } else {
          missing(*name, where);
        }
      }
    }
  }
  if (manifest) {
    for (const BackupBlob& blob : manifest->blobs) {
      missing(PrintableAscii(blob.cid), "in the manifest");
    }
    // The blobs only the PDS listed that the backup could not keep, and whatever else kept
    // it from being complete.
    for (const auto& [name, reason] : recordedMissing) {
      if (reported.insert(name).second) {
        check.problems.push_back("blob " + name + ": " + recordedAsMissing(name));
      }
    }
    // (A problem this check found the same way itself is named once.)
    const std::vector<std::string> found = check.problems;
    // `found` is a copy taken before this loop, so recorded problems are compared with this
    // check's own lines and not with each other. RunBackup words a bad CID in a record as
    // "<record> refers to <cause>" too, which is how the two can match.
    for (const std::string& problem : manifest->problems) {
      if (std::ranges::find(found, problem) != found.end()) continue;
      check.problems.push_back("the backup recorded a problem: " + PrintableAscii(problem, 300));
    }
  }
  return check;
}

}  // namespace kelpo

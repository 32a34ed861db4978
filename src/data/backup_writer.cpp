// The backup run: look the account up, download and check its repository, gather its blobs,
// fetch the ones not yet in the folder, then put the repository, the DID document, the PLC
// log and the manifest in place, each written whole.
#include "data/backup_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "atproto/encoding/json_text.h"
#include "atproto/identity/plc_audit.h"
#include "atproto/net/xrpc.h"
#include "core/atomic_file.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "core/time_text.h"
#include "core/utf8.h"
#include "data/blob_download.h"
#include "data/blob_fetcher_pool.h"
#include "data/blob_index.h"
#include "data/models/pds_fetch.h"
#include "data/models/pds_verify.h"
#include "data/network_clients.h"
#include "data/saved_blobs.h"
#include "helpers/path.h"

namespace kelpo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// listBlobs pages asked for; a PDS that never ends its listing is stopped after so many.
constexpr const char* kListBlobsLimit = "1000";
constexpr size_t kMaxListPages = 100000;
// More blobs than any account holds; a listing beyond it is cut there (held in memory).
constexpr size_t kMaxListedBlobs = 1000000;

std::string Bytes(uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  if (n < 1000 * 1000) return fmt::format("{:.1f} kB", static_cast<double>(n) / 1e3);
  if (n < uint64_t{1000} * 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(n) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(n) / 1e9);
}

std::string Shown(std::string_view serverText) { return PrintableAscii(serverText, 80); }

// The folder's lock: held for the whole run, released when the process ends however it ends.
class FolderLock {
 public:
  static Result<FolderLock> Take(const std::string& folder) {
    const std::string path = Path(folder, std::string(kBackupLockFile));
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.Valid()) {
      return Fail(ErrorKindOfErrno(errno), "open " + path + ": " + ErrnoText(errno));
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      return Fail(ErrorKind::InvalidInput, folder + " is in use by another backup");
    }
    FolderLock lock;
    lock.fd_ = std::move(fd);
    return lock;
  }

 private:
  UniqueFd fd_;
};

// What a run makes of the folder before anything of the account's is in it: the folders that
// were not there (blobs/, the folder, its parents) and the lock file. When the run fails
// before it keeps anything, they are removed again, a folder only while it is empty, and
// only while this run holds the lock: nothing that was there before the run is touched.
class MadeForTheRun {
 public:
  // Notes what is not there yet; before anything is made.
  MadeForTheRun(const std::string& folder, const std::string& blobsDir) {
    struct stat st {};
    for (std::filesystem::path p = blobsDir; !p.empty(); p = p.parent_path()) {
      const std::string name = p.filename().string();
      if (name.empty() || name == "." || name == "..") break;
      if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) break;
      dirs_.push_back(p.string());
    }
    const std::string lock = Path(folder, std::string(kBackupLockFile));
    if (::lstat(lock.c_str(), &st) != 0 && errno == ENOENT) lockFile_ = lock;
  }
  ~MadeForTheRun() {
    if (kept_ || !locked_) return;
    // blobs/ first (the deepest, when made): while it holds a blob, everything stays.
    if (!dirs_.empty() && ::rmdir(dirs_.front().c_str()) != 0) return;
    if (!lockFile_.empty()) ::unlink(lockFile_.c_str());
    for (size_t i = 1; i < dirs_.size(); ++i) {
      if (::rmdir(dirs_[i].c_str()) != 0) return;
    }
  }
  MadeForTheRun(const MadeForTheRun&) = delete;
  MadeForTheRun& operator=(const MadeForTheRun&) = delete;

  // The run holds the folder's lock (taken while this lives).
  void Locked() { locked_ = true; }
  // Something the run keeps is in the folder, or is about to be.
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> dirs_;  // made by the run, deepest (blobs/) first
  std::string lockFile_;           // empty when it was there before
  bool locked_ = false;
  bool kept_ = false;
};

// Whether `name` is a temporary file of this program's for one of `finals` (".<final>.<digits>
// .<digits>.tmp" of WriteFileAtomically) or, with `blobParts`, of a blob's download
// (".<cid>.<digits>.part"). The folder is the user's: nothing else in it is touched.
bool IsOurLeftover(std::string_view name, const std::vector<std::string_view>& finals, bool blobParts) {
  if (name.size() < 2 || name[0] != '.') return false;
  auto digitsThen = [](std::string_view rest, std::string_view suffix, int groups) {
    if (!rest.ends_with(suffix)) return false;
    rest.remove_suffix(suffix.size());
    for (int g = 0; g < groups; ++g) {
      if (rest.empty() || rest[0] != '.') return false;
      rest.remove_prefix(1);
      size_t n = 0;
      while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
      if (n == 0) return false;
      rest.remove_prefix(n);
    }
    return rest.empty();
  };
  const std::string_view body = name.substr(1);
  for (std::string_view final : finals) {
    if (body.starts_with(final) && digitsThen(body.substr(final.size()), kAtomicTempSuffix, 2)) return true;
  }
  if (blobParts) {
    const size_t dot = body.find('.');
    if (dot != std::string_view::npos && BlobFileName(body.substr(0, dot)) &&
        digitsThen(body.substr(dot), ".part", 1)) {
      return true;
    }
  }
  return false;
}

// Removes what a run that died left in `dir`: nobody else writes here while the lock is
// held, and a file a running download still holds locked stays.
void RemoveLeftovers(const std::string& dir, const std::vector<std::string_view>& finals, bool blobParts) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(d)) {
    if (IsOurLeftover(entry->d_name, finals, blobParts)) names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    const std::string path = Path(dir, name);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) continue;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
}

bool IsRegularFile(const std::string& path, uint64_t* size = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

// What the PDS lists: every page, each cursor followed once.
Result<std::vector<std::string>> ListBlobs(atproto::XrpcClient& xrpc, const atproto::DID& did,
                                           const atproto::CancelFn& cancelled,
                                           std::vector<std::string>& problems) {
  std::vector<std::string> cids;
  std::set<std::string> cursors;
  std::string cursor;
  for (size_t page = 0;; ++page) {
    if (page == kMaxListPages) return Fail("listing blobs: the PDS sent more than 100000 pages");
    atproto::XrpcParams params = {{"did", did.String()}, {"limit", kListBlobsLimit}};
    if (!cursor.empty()) params.emplace_back("cursor", cursor);
    auto body = xrpc.Query("com.atproto.sync.listBlobs", params, cancelled);
    if (!body) return Wrap("listing blobs", body.error());
    auto doc = atproto::ParseJson(*body);
    if (!doc) return Wrap("listing blobs: answer", doc.error());
    if (!doc->is_object() || !doc->contains("cids") || !(*doc)["cids"].is_array()) {
      return Fail(ErrorKind::InvalidInput, "listing blobs: the answer holds no list of CIDs");
    }
    const auto& list = (*doc)["cids"];
    for (const auto& entry : list) {
      if (!entry.is_string()) {
        problems.push_back("the PDS listed a blob CID that is not a text");
        continue;
      }
      auto name = BlobFileName(entry.get<std::string>());
      if (!name) {
        problems.push_back("the PDS listed " + name.error().message);
        continue;
      }
      cids.push_back(std::move(*name));
      if (cids.size() == kMaxListedBlobs) {
        problems.push_back("the PDS listed more than 1000000 blobs; the rest are not backed up");
        return cids;
      }
    }
    auto next = doc->find("cursor");
    if (list.empty() || next == doc->end() || !next->is_string() || next->get<std::string>().empty()) {
      break;
    }
    cursor = next->get<std::string>();
    if (!cursors.insert(cursor).second) {
      return Fail(ErrorKind::InvalidInput, "listing blobs: the PDS sent the cursor " + Shown(cursor) +
                                               " a second time");
    }
  }
  return cids;
}

struct Wanted {
  std::string mimeType;
  std::optional<int64_t> size;  // as a record gives it
};

}  // namespace

std::string DescribeBackupProgress(const BackupProgress& p) {
  using Stage = BackupProgress::Stage;
  switch (p.stage) {
    case Stage::Resolving:
      return "resolving";
    case Stage::Repository:
      return "repository: " + p.repository;
    case Stage::Listing:
      return "listing blobs";
    case Stage::Checking:
      return "checking the blobs already saved";
    case Stage::Blobs: {
      std::string text = fmt::format("blobs {} of {}, {}", p.blobsDone, p.blobsToFetch, Bytes(p.bytesDone));
      if (p.bytesExpected > 0) text += " of " + Bytes(p.bytesExpected);
      if (p.bytesPerSecond > 0) text += ", " + Bytes(static_cast<uint64_t>(p.bytesPerSecond)) + "/s";
      if (p.secondsLeft) text += fmt::format(", {} s left", static_cast<uint64_t>(*p.secondsLeft + 0.5));
      return text;
    }
    case Stage::Writing:
      return "writing";
  }
  return {};
}

Result<std::string> BlobFileName(std::string_view cidText) {
  auto cid = ParseBlobCid(cidText);
  if (!cid) {
    return Fail(ErrorKind::InvalidInput, "an invalid blob CID " + Shown(cidText) + ": " +
                                             PrintableAscii(cid.error().message, 200));
  }
  std::string name = cid->String();
  const bool plain = !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!plain) return Fail(ErrorKind::InvalidInput, "a blob CID that cannot name a file: " + Shown(name));
  return name;
}

Result<BackupManifest> RunBackup(const NetworkClients& clients, std::string_view id,
                                 const std::string& folder, const BackupOptions& options) {
  const auto cancelledNow = [&] { return options.cancelled && options.cancelled(); };
  BackupProgress progress;
  std::mutex reportMu;  // one report at a time, whichever thread makes it
  auto report = [&] {
    std::lock_guard lock(reportMu);
    if (options.progress) options.progress(progress);
  };

  auto account = atproto::ParseAtIdentifier(id);
  if (!account) return std::unexpected(account.error());

  // The folder: made, locked, cleared of what a dead run left, and not another account's.
  const std::string blobsDir = Path(folder, std::string(kBackupBlobsFolder));
  std::optional<FolderLock> held;
  MadeForTheRun made(folder, blobsDir);  // after `held`: undone while the lock is still held
  KELPO_TRY(MakeDirectories(blobsDir));
  auto lock = FolderLock::Take(folder);
  if (!lock) return std::unexpected(lock.error());
  held = std::move(*lock);
  made.Locked();
  RemoveLeftovers(folder, {kBackupRepoFile, kBackupDidDocumentFile, kBackupPlcLogFile, kBackupManifestFile},
                  false);
  RemoveLeftovers(blobsDir, {}, true);
  std::optional<BackupManifest> earlier;
  if (auto text = ReadRegularFile(Path(folder, std::string(kBackupManifestFile)), 64 << 20)) {
    if (auto parsed = ParseBackupManifest(*text)) earlier = std::move(*parsed);
  }

  report();
  atproto::Directory directory = clients.Directory();
  auto identity = directory.LookupAccount(*account, options.cancelled);
  if (!identity) return std::unexpected(identity.error());
  if (earlier && earlier->did != identity->did.String()) {
    return Fail(ErrorKind::InvalidInput, folder + " holds a backup of " + Shown(earlier->did) + ", not of " +
                                        identity->did.String());
  }
  const std::string endpoint = identity->GetServiceEndpoint("atproto_pds");
  if (endpoint.empty()) return Fail(ErrorKind::NotFound, "no PDS endpoint for " + identity->did.String());

  BackupManifest manifest;
  manifest.did = identity->did.String();
  manifest.handle = identity->handle.String();

  // The PLC log is part of the account's history; a log that cannot be had or does not hold
  // together is noted, and what the directory sent is kept all the same.
  std::optional<std::string> plcLog;
  if (identity->did.Method() == "plc") {
    auto log = directory.FetchPlcAuditLog(identity->did, options.cancelled);
    if (!log) {
      if (cancelledNow()) return atproto::FailCancelled();
      manifest.problems.push_back("PLC operation log: " + PrintableAscii(log.error().message, 300));
    } else if (auto audit = atproto::CheckPlcAuditLog(identity->did, *log); !audit) {
      manifest.problems.push_back("PLC operation log: " + PrintableAscii(audit.error().message, 300));
    } else {
      if (!audit->ChainHolds()) {
        manifest.problems.push_back("PLC operation log: " + PrintableAscii(*audit->chainError, 300));
      }
      plcLog = std::move(*log);
    }
  }

  // The repository, by the download every load uses (into the data directory).
  progress.stage = BackupProgress::Stage::Repository;
  report();
  FetchOptions fetch;
  fetch.cancelled = options.cancelled;
  fetch.pool = options.pool;
  fetch.settings = &clients.GetSettings();
  fetch.progress = [&](const LoadProgress& load) {
    progress.repository = DescribeLoadProgress(load);
    report();
  };
  auto snapshot = FetchRepoSnapshot(manifest.did, clients.GetSettings(), fetch);
  if (!snapshot) return std::unexpected(snapshot.error());
  // The copy kept must verify against the document kept beside it.
  const atproto::RepoVerification verified =
      VerifyFetchedRepository((*snapshot)->Repository(), *identity, options.pool);
  KELPO_TRY(RefuseFailed(verified));
  manifest.rev = std::string((*snapshot)->Rev());
  manifest.records = (*snapshot)->RecordCount();

  // The blobs: what the PDS lists and what the records refer to.
  progress.stage = BackupProgress::Stage::Listing;
  report();
  std::map<std::string, Wanted> wanted;
  auto refs = CollectBlobs(**snapshot);
  if (!refs) {
    manifest.problems.push_back("reading the records' blobs: " + refs.error().message);
  } else {
    for (const BlobEntry& ref : *refs) {
      auto name = BlobFileName(ref.cid);
      if (!name) {
        const std::string where = ref.records.empty() ? std::string("a record") : ref.records.front();
        manifest.problems.push_back(where + " refers to " + name.error().message);
        continue;
      }
      Wanted& w = wanted[*name];
      if (w.mimeType.empty()) w.mimeType = ref.mimeType;
      if (!w.size) w.size = ref.size;
    }
  }
  atproto::XrpcClient xrpc = clients.Xrpc(endpoint);
  auto listed = ListBlobs(xrpc, identity->did, options.cancelled, manifest.problems);
  if (!listed) {
    if (cancelledNow()) return atproto::FailCancelled();
    manifest.problems.push_back(PrintableAscii(listed.error().message, 300));
  } else {
    for (std::string& cid : *listed) wanted.try_emplace(std::move(cid));
  }

  // What is in the folder already and hashes to its name is kept; the rest is fetched.
  progress.stage = BackupProgress::Stage::Checking;
  report();
  std::vector<std::string> names;
  for (const auto& [cid, w] : wanted) names.push_back(cid);
  std::vector<char> present(names.size(), 0);
  std::vector<uint64_t> sizes(names.size(), 0);
  auto checkRange = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && !cancelledNow(); ++i) {
      const std::string path = Path(blobsDir, names[i]);
      if (!IsRegularFile(path, &sizes[i])) continue;
      auto cid = ParseBlobCid(names[i]);
      auto matches = cid ? FileMatchesCid(path, *cid) : Result<bool>(false);
      present[i] = matches && *matches;
    }
  };
  if (options.pool) {
    options.pool->ParallelFor(names.size(), 8, checkRange);
  } else {
    checkRange(0, names.size());
  }
  if (cancelledNow()) return atproto::FailCancelled();

  std::vector<BlobJob> jobs;
  std::vector<size_t> jobIndex;
  for (size_t i = 0; i < names.size(); ++i) {
    if (present[i]) {
      ++progress.blobsPresent;
      continue;
    }
    auto cid = ParseBlobCid(names[i]);
    if (!cid) continue;  // every name was made from a parsed CID
    jobs.push_back({*cid, Path(blobsDir, names[i])});
    jobIndex.push_back(i);
    const auto& size = wanted[names[i]].size;
    if (size && *size > 0) progress.bytesExpected += static_cast<uint64_t>(*size);
  }

  progress.stage = BackupProgress::Stage::Blobs;
  progress.blobsToFetch = jobs.size();
  report();
  const auto started = SteadyClock::now();
  auto onEvent = [&](const BlobPoolEvent& event) {
    progress.bytesDone += event.bytes;
    if (event.finished) ++progress.blobsDone;
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    progress.bytesPerSecond = seconds > 0.2 ? static_cast<double>(progress.bytesDone) / seconds : 0;
    progress.secondsLeft.reset();
    if (progress.bytesExpected > progress.bytesDone && progress.bytesPerSecond > 0) {
      progress.secondsLeft =
          static_cast<double>(progress.bytesExpected - progress.bytesDone) / progress.bytesPerSecond;
    } else if (progress.bytesExpected == 0 && progress.blobsDone > 0 && seconds > 0.2) {
      progress.secondsLeft = seconds / static_cast<double>(progress.blobsDone) *
                             static_cast<double>(progress.blobsToFetch - progress.blobsDone);
    }
    report();
  };
  const std::vector<Result<size_t>> outcomes =
      FetchBlobs(clients, identity->did, endpoint, jobs, clients.GetSettings().backupParallel,
                 options.cancelled, onEvent);
  if (cancelledNow()) return atproto::FailCancelled();
  for (size_t j = 0; j < jobs.size(); ++j) {
    const size_t i = jobIndex[j];
    if (outcomes[j]) {
      present[i] = 1;
      sizes[i] = *outcomes[j];
    } else {
      manifest.missing.push_back({names[i], PrintableAscii(outcomes[j].error().message, 300)});
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (present[i]) manifest.blobs.push_back({names[i], sizes[i], wanted[names[i]].mimeType});
  }

  // The account's own files, each whole, the manifest last: a run that stops before this
  // leaves the folder as the run before left it, plus blobs.
  progress.stage = BackupProgress::Stage::Writing;
  made.Keep();
  report();
  const auto car = (*snapshot)->Repository().CarBytes();
  KELPO_TRY(WriteFileAtomically(Path(folder, std::string(kBackupRepoFile)),
                                std::string_view(reinterpret_cast<const char*>(car.data()), car.size())));
  KELPO_TRY(WriteFileAtomically(Path(folder, std::string(kBackupDidDocumentFile)), identity->document));
  if (plcLog) KELPO_TRY(WriteFileAtomically(Path(folder, std::string(kBackupPlcLogFile)), *plcLog));
  manifest.time = Rfc3339Utc(std::chrono::system_clock::now());
  KELPO_TRY(WriteFileAtomically(Path(folder, std::string(kBackupManifestFile)),
                                manifest.Json().dump(2) + "\n"));
  // For the blobs view's marks; the backup itself does not depend on it.
  (void)RememberBackupFolder(clients.GetSettings().dataDir, manifest.did, folder);
  return manifest;
}

}  // namespace kelpo

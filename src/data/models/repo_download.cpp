// Downloading a repository: only what changed since the earlier copy when there is one, the
// whole repository otherwise or when that does not work.
#include "data/models/repo_download.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "atproto/net/xrpc.h"
#include "atproto/repo/car.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_merge.h"
#include "core/file.h"
#include "core/mapped_file.h"
#include "core/temp_file.h"
#include "data/network_clients.h"

namespace kelpo {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool Cancelled(const FetchOptions& options) { return options.cancelled && options.cancelled(); }

// The account's earlier copy, as far as the request for what changed since needs it: its
// blocks (each hash checked), its commit and the revision of that.
struct EarlierCopy {
  std::shared_ptr<const MappedFile> file;  // the blocks point into it
  atproto::CarIndex blocks;
  atproto::Cid commit;
  std::string rev;
};

// The copy at `path` when it is a repository of `did` with a revision; nothing otherwise
// (no file, or one that a whole download is the only cure for).
std::optional<EarlierCopy> OpenEarlierCopy(const std::string& path, const atproto::DID& did,
                                           ThreadPool* pool) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto file = MapFile(path);
  if (!file) return std::nullopt;
  auto blocks = atproto::CarIndex::Build((*file)->Bytes(), pool, (*file)->Releaser());
  if (!blocks || blocks->Roots().empty()) return std::nullopt;
  const atproto::Cid root = blocks->Roots().front();
  auto block = blocks->Find(root);
  if (!block) return std::nullopt;
  auto commit = atproto::DecodeCommit(*block);
  if (!commit || commit->did != did.String() || commit->rev.empty()) return std::nullopt;
  return EarlierCopy{std::move(*file), std::move(*blocks), root, commit->rev};
}

// Makes the repository from an answer to the request for what changed since `earlier`: the
// answer itself when it holds the whole tree (a PDS that ignored `since`; true), else its
// blocks laid over the copy's, written to `merged` (false).
Result<bool> BuildOnAnswer(const std::string& answerPath, const EarlierCopy& earlier,
                           TempFile& merged, const std::string& localPath, uint64_t maxBytes,
                           const FetchOptions& options) {
  auto answerFile = MapFile(answerPath);
  if (!answerFile) return std::unexpected(answerFile.error());
  auto answer = atproto::CarIndex::Build((*answerFile)->Bytes(), options.pool, (*answerFile)->Releaser());
  if (!answer) return Wrap("the answer", answer.error());
  if (answer->Roots().empty()) return Fail(ErrorKind::CheckFailed, "the answer names no commit");
  const atproto::Cid root = answer->Roots().front();
  auto block = answer->Find(root);
  if (!block) return Fail(ErrorKind::CheckFailed, "commit block not found: " + root.String());
  auto commit = atproto::DecodeCommit(*block);
  if (!commit) return Wrap("the answer's commit", commit.error());

  const atproto::BlockMapView::Map none;
  auto alone = atproto::MergeRepository(root, *answer, atproto::BlockMapView(none),
                                        [](std::span<const uint8_t>) { return Ok(); }, options.cancelled);
  if (alone) return true;
  if (alone.error().Is(ErrorKind::Cancelled)) return std::unexpected(alone.error());

  // A repository built on the copy must be a later state of it (a whole download is taken
  // whatever its revision, as any other).
  if (!(commit->rev > earlier.rev) && !(root == earlier.commit)) {
    return Fail(ErrorKind::CheckFailed,
                fmt::format("the answer's commit (rev {}) is not newer than the earlier copy's", commit->rev));
  }
  KELPO_TRY(merged.Open(localPath));
  uint64_t written = 0;
  auto sink = [&](std::span<const uint8_t> bytes) -> Result<void> {
    written += bytes.size();
    if (maxBytes > 0 && written > maxBytes) {
      return Fail(ErrorKind::CheckFailed, fmt::format("repository larger than max_repo_size ({} bytes)", maxBytes));
    }
    return merged.Write(bytes);
  };
  KELPO_TRY(atproto::MergeRepository(root, *answer, earlier.blocks, sink, options.cancelled));
  KELPO_TRY(merged.Sync());
  return false;
}

// Downloads what changed since `earlier` into a file of its own, builds the repository on it
// (BuildOnAnswer), checks that as a complete download, and puts it in the copy's place.
Result<RepoSnapshot::Ptr> DownloadSince(atproto::XrpcClient& xrpc, atproto::RepoDownloadOptions download,
                                        DownloadedRepository& checked, EarlierCopy earlierCopy,
                                        const FetchOptions& options) {
  std::optional<EarlierCopy> earlier(std::move(earlierCopy));
  const uint64_t maxBytes = download.maxBytes;
  // The answer goes to a name of its own, which the copy's never is until checked.
  const std::string answerPath = checked.localPath + ".since";
  std::remove(answerPath.c_str());
  TempFile merged;
  bool whole = false;  // the answer is the repository to keep
  download.since = earlier->rev;
  download.validate = [&](const std::string& tempPath) -> Result<void> {
    LoadProgress verifying;
    verifying.stage = LoadProgress::Stage::Verifying;
    if (options.progress) options.progress(verifying);
    auto built = BuildOnAnswer(tempPath, *earlier, merged, checked.localPath, maxBytes, options);
    if (!built) return std::unexpected(built.error());
    whole = *built;
    // What the new repository needs of the copy is in the merged file now.
    earlier.reset();
    checked.tempPath = whole ? tempPath : merged.Path();
    return CheckDownload(checked, options);
  };
  auto got = xrpc.GetRepo(checked.identity->did, answerPath, download);
  if (got && !checked.snapshot) got = Fail("repository download was not checked");
  if (got && whole && ::rename(answerPath.c_str(), checked.localPath.c_str()) != 0) {
    const int err = errno;
    got = Fail(ErrorKindOfErrno(err), "rename " + checked.localPath + ": " + ErrnoText(err));
  }
  std::remove(answerPath.c_str());
  if (!got) return std::unexpected(got.error());
  if (!whole) KELPO_TRY(merged.Commit(checked.localPath));
  return std::move(checked.snapshot);
}

// Downloads the whole repository into a temporary file, checks it and puts it in place.
Result<RepoSnapshot::Ptr> DownloadWhole(atproto::XrpcClient& xrpc, atproto::RepoDownloadOptions download,
                                        DownloadedRepository& checked, const FetchOptions& options) {
  download.validate = [&](const std::string& tempPath) {
    checked.tempPath = tempPath;
    return CheckDownload(checked, options);
  };
  if (auto got = xrpc.GetRepo(checked.identity->did, checked.localPath, download); !got) {
    return std::unexpected(got.error());
  }
  if (!checked.snapshot) return Fail("repository download was not checked");
  return std::move(checked.snapshot);
}

}  // namespace

Result<RepoSnapshot::Ptr> DownloadRepository(const atproto::Identity& identity,
                                             const std::optional<atproto::AtIdentifier>& atId,
                                             const std::string& localPath,
                                             const FetchSettings& settings,
                                             const FetchOptions& options) {
  const std::string endpoint = identity.GetServiceEndpoint("atproto_pds");
  if (endpoint.empty()) return Fail(ErrorKind::NotFound, "no PDS endpoint for identity");
  if (Cancelled(options)) return atproto::FailCancelled();

  const NetworkClients clients(settings);
  atproto::XrpcClient xrpc = clients.Xrpc(endpoint);
  atproto::RepoDownloadOptions download = clients.RepoDownload();
  download.cancelled = options.cancelled;
  const auto started = SteadyClock::now();
  if (options.progress) {
    download.progress = [&options, started](uint64_t received, std::optional<uint64_t> total) {
      LoadProgress p;
      p.stage = LoadProgress::Stage::Downloading;
      p.bytes = received;
      p.totalBytes = total;
      const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
      if (seconds > 0.2) p.bytesPerSecond = static_cast<double>(received) / seconds;
      options.progress(p);
    };
  }
  // The checked download becomes the account's file; the snapshot maps the same bytes.
  DownloadedRepository checked;
  checked.localPath = localPath;
  checked.identity = &identity;
  checked.atId = atId;

  if (auto earlier = OpenEarlierCopy(localPath, identity.did, options.pool)) {
    const std::string since = earlier->rev;
    auto got = DownloadSince(xrpc, download, checked, std::move(*earlier), options);
    if (got) return got;
    if (Cancelled(options) || got.error().Is(ErrorKind::Cancelled) || IsNetworkFailure(got.error())) {
      return got;
    }
    if (options.notice) {
      options.notice("The download of what changed since rev " + since + " did not work (" +
                     got.error().message + "); downloading the whole repository.");
    }
    checked.snapshot.reset();
  }
  return DownloadWhole(xrpc, download, checked, options);
}

}  // namespace kelpo

// FetchRepoSnapshot: resolve the account, download its repository into the data directory
// (the download checked before it replaces the previous copy), keep the snapshot the check
// made. RepoSnapshot::FromFile: the same snapshot from a repository file already on disk.
#include "data/models/pds_fetch.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "atproto/net/http.h"
#include "atproto/net/xrpc.h"
#include "core/file.h"
#include "data/models/pds_verify.h"
#include "data/models/repo_download.h"
#include "data/network_clients.h"
#include "data/repo_changes.h"
#include "helpers/path.h"
#include "platform/config/config_store.h"

namespace kelpo {

namespace {

// Turns an account name or a CAR file into a checked Pds snapshot. NewPdsFromDid looks the account
// up and starts the download, whose `validate` hook runs CheckDownload on the temporary file; the
// snapshot comes back through DownloadedRepository. LoadPdsFromCar maps a file and verifies it on
// a second thread while the records are unpacked. The handles file, written after a successful
// fetch, lets FindDownloadedCopy get from a handle to a copy on disk without a lookup. Failures
// are returned beside a null snapshot.
constexpr const char* kHandlesFile = "handles";

// Units are decimal: 999 gives "999 B", 1500 gives "1.5 kB" and 2500000 gives "2.5 MB".
std::string Bytes(uint64_t n) {
  if (n < 1000) return fmt::format("{} B", n);
  if (n < 1000 * 1000) return fmt::format("{:.1f} kB", static_cast<double>(n) / 1e3);
  if (n < uint64_t{1000} * 1000 * 1000) return fmt::format("{:.1f} MB", static_cast<double>(n) / 1e6);
  return fmt::format("{:.2f} GB", static_cast<double>(n) / 1e9);
}

void Report(const FetchOptions& options, const LoadProgress& progress) {
  if (options.progress) options.progress(progress);
}

UnpackOptions UnpackOptionsFor(const FetchOptions& options) {
  UnpackOptions unpack;
  unpack.pool = options.pool;
  unpack.cancelled = options.cancelled;
  if (options.progress) {
    // The callback holds a reference to `options`, so the returned UnpackOptions must not outlive
    // it.
    unpack.progress = [&options](size_t records) {
      LoadProgress p;
      p.stage = LoadProgress::Stage::Unpacking;
      p.records = records;
      Report(options, p);
    };
  }
  return unpack;
}

// Remembers which DID a handle resolved to, so that the copy of its repository can be named
// when the network is down. The file is replaced whole, never written in place.
void RememberHandle(const std::string& dataDir, const atproto::Handle& handle,
                    const atproto::DID& did) {
  const std::string path = Path(dataDir, kHandlesFile);
  std::map<std::string, std::string> known;
  if (auto text = ReadRegularFile(path, 1 << 20)) {
    std::istringstream in(*text);
    std::string h, d;
    while (in >> h >> d) known[h] = d;
  }
  if (known[handle.Normalized()] == did.String()) return;
  known[handle.Normalized()] = did.String();
  const std::string temp = path + ".new." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& [h, d] : known) out << h << ' ' << d << '\n';
    // What is still buffered goes out at close: a file cut short must not replace the list.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

}  // namespace

std::string DescribeLoadProgress(const LoadProgress& p) {
  switch (p.stage) {
    case LoadProgress::Stage::Resolving:
      return "resolving";
    case LoadProgress::Stage::Downloading: {
      // 1500000 of 3000000 bytes at 500000 a second reads "downloading 1.5 MB of 3.0 MB, 500.0
      // kB/s". An unknown total or speed is left out.
      std::string text = "downloading " + Bytes(p.bytes);
      if (p.totalBytes) text += " of " + Bytes(*p.totalBytes);
      if (p.bytesPerSecond > 0) text += ", " + Bytes(static_cast<uint64_t>(p.bytesPerSecond)) + "/s";
      return text;
    }
    case LoadProgress::Stage::Verifying:
      return "verifying";
    case LoadProgress::Stage::Unpacking:
      // A total of zero means it is not known, so only the count is shown.
      if (p.totalRecords > 0) return fmt::format("unpacking {} of {} records", p.records, p.totalRecords);
      return fmt::format("unpacking {} records", p.records);
  }
  return {};
}

Result<FetchSettings> ReadFetchSettings(const ConfigStore& config) { return ReadSettings(config); }

Result<RepoSnapshot::Ptr> RepoSnapshot::FromDownload(const DownloadedRepository& download,
                                                     const FetchOptions& options) {
  auto repository = MapRepositoryFile(download.tempPath, UnpackOptionsFor(options));
  if (!repository) return std::unexpected(repository.error());
  auto index = IndexRecords(**repository, UnpackOptionsFor(options));
  if (!index) return std::unexpected(index.error());
  std::shared_ptr<RepoSnapshot> snapshot(new RepoSnapshot(*repository, std::move(*index)));
  snapshot->localPath = download.localPath;
  snapshot->RefreshTime = Clock::now();
  // The repository must be the account's: its commit names the account, its signature
  // verifies with the account's key, its tree is the one its keys give. Nothing else vouches
  // for what the PDS sent, so a download that cannot be verified is refused too.
  if (!download.identity) {
    return Fail(ErrorKind::CheckFailed, "repository verification failed: no identity to verify it with");
  }
  snapshot->Did = download.identity->did;
  snapshot->AtId = download.atId ? *download.atId : atproto::AtIdentifier(download.identity->did);
  snapshot->verification = VerifyFetchedRepository(**repository, *download.identity, options.pool);
  if (auto refused = RefuseFailed(*snapshot->verification); !refused) {
    return std::unexpected(refused.error());
  }
  // What changed since the earlier copy, which is still in place, against the repository
  // just loaded (its blocks are indexed already).
  snapshot->sinceLastLook = std::make_shared<ChangesSinceLastLook>(
      CompareWithEarlierCopy(download.localPath, **repository, options.pool));
  return snapshot;
}

Result<void> CheckDownload(DownloadedRepository& download, const FetchOptions& options) {
  LoadProgress verifying;
  verifying.stage = LoadProgress::Stage::Verifying;
  Report(options, verifying);
  auto snapshot = RepoSnapshot::FromDownload(download, options);
  if (!snapshot) return std::unexpected(snapshot.error());
  download.snapshot = std::move(*snapshot);
  return {};
}

Result<RepoSnapshot::Ptr> FetchRepoSnapshot(std::string_view id, const FetchSettings& settings,
                                            const FetchOptions& options) {
  auto atId = atproto::ParseAtIdentifier(id);
  if (!atId) return std::unexpected(atId.error());

  Report(options, LoadProgress{});
  const NetworkClients clients(settings);
  std::optional<atproto::Directory> ownDirectory;
  if (!options.directory) ownDirectory.emplace(clients.Directory());
  atproto::Directory& directory = options.directory ? *options.directory : *ownDirectory;
  auto identity = directory.LookupAccount(*atId, options.cancelled);
  if (!identity) return std::unexpected(identity.error());

  auto got = DownloadRepository(*identity, *atId,
                                Path(settings.dataDir, identity->did.String() + ".car"), settings,
                                options);
  if (!got) return got;
  if (atId->IsHandle()) RememberHandle(settings.dataDir, atId->AsHandle(), identity->did);
  return got;
}

namespace {

PdsFetchResult RecordForm(Result<RepoSnapshot::Ptr> got) {
  if (!got) return {nullptr, std::unexpected(got.error())};
  return {std::make_shared<Pds>(**got), {}};
}

}  // namespace

PdsFetchResult NewPdsFromDid(std::string_view id, const FetchSettings& settings,
                             const FetchOptions& options) {
  return RecordForm(FetchRepoSnapshot(id, settings, options));
}

PdsFetchResult NewPdsFromDid(std::string_view id, const ConfigStore& config,
                             const std::function<bool()>& cancelled) {
  auto settings = ReadFetchSettings(config);
  if (!settings) return {nullptr, std::unexpected(settings.error())};
  // Neither a pool nor a progress callback is set, so this form reports nothing while it works.
  FetchOptions options;
  options.cancelled = cancelled;
  return NewPdsFromDid(id, *settings, options);
}

Result<RepoSnapshot::Ptr> RepoSnapshot::FromFile(const std::string& path, const UnpackOptions& options,
                                                 const Settings* settings) {
  auto repo = MapRepositoryFile(path, options);
  if (!repo) return std::unexpected(repo.error());

  // The account is the one the commit names. The repository is verified against the DID
  // document of that DID (when it can be had) on a thread of its own while the records are
  // checked here; a record that fails ends the verification early.
  const std::string& did = (*repo)->Did();
  auto parsedDid = atproto::ParseDID(did);
  auto atId = atproto::ParseAtIdentifier(did);
  std::atomic<bool> unpackFailed{false};
  const std::function<bool()> stop = [&] {
    return unpackFailed.load() || (options.cancelled && options.cancelled());
  };
  std::optional<atproto::RepoVerification> checked;
  std::jthread verifier;
  if (parsedDid && atId) {
    verifier = std::jthread([&] {
      if (settings) {
        auto directory = NetworkClients(*settings).Directory();
        checked = VerifyRepositoryFile(**repo, directory, stop, options.pool);
      } else {
        checked = atproto::VerifyRepository(**repo, std::nullopt,
                                            {std::nullopt, "no identity directory to ask", false},
                                            options.pool);
      }
    });
  }
  auto index = IndexRecords(**repo, options);
  if (!index) unpackFailed = true;
  if (verifier.joinable()) verifier.join();
  if (!index) return std::unexpected(index.error());
  if (!parsedDid) return Wrap("error reading the commit's did", parsedDid.error());
  if (!atId) return Wrap("error reading the commit's did", atId.error());
  std::shared_ptr<RepoSnapshot> snapshot(new RepoSnapshot(*repo, std::move(*index)));
  snapshot->localPath = path;
  snapshot->RefreshTime = Clock::now();
  snapshot->Did = *parsedDid;
  snapshot->AtId = *atId;
  snapshot->verification = std::move(checked);
  return snapshot;
}

PdsFetchResult LoadPdsFromCar(const std::string& path, const UnpackOptions& options,
                              const FetchSettings* settings) {
  return RecordForm(RepoSnapshot::FromFile(path, options, settings));
}

bool IsNetworkFailure(const Error& error) { return error.Is(ErrorKind::Unreachable); }

std::optional<DownloadedCopy> FindDownloadedCopy(const std::string& dataDir, std::string_view id) {
  // A DID is used as typed; for a handle this is cleared and filled from the handles file.
  std::string did(id);
  if (auto atId = atproto::ParseAtIdentifier(id); atId && atId->IsHandle()) {
    did.clear();
    if (auto text = ReadRegularFile(Path(dataDir, kHandlesFile), 1 << 20)) {
      std::istringstream in(*text);
      std::string h, d;
      while (in >> h >> d) {
        // Handles are stored normalized, so the comparison uses that form too. If a handle is
        // listed twice, the last line wins.
        if (h == atId->AsHandle().Normalized()) did = d;
      }
    }
    if (did.empty()) return std::nullopt;
  } else if (!atId) {
    // Text that is neither a handle nor a DID ends here, before a path is built from it.
    return std::nullopt;
  }
  const std::string path = Path(dataDir, did + ".car");
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as a copy, while a directory
  // of that name does not.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  DownloadedCopy copy;
  copy.path = path;
  copy.modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return copy;
}


}  // namespace kelpo

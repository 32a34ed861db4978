// FetchRepoSnapshot: builds a repository snapshot from scratch (resolve, download, check,
// unpack); RepoSnapshot::FromFile does the same from a repository file on disk. Both report
// their progress and can be cancelled, so that they can run off the loop's thread.
// NewPdsFromDid and LoadPdsFromCar give the same results in the record form (pds.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "atproto/identity/identity.h"
#include "core/error.h"
#include "core/time_text.h"  // DescribeAge, for the note on an earlier copy
#include "data/models/pds.h"
#include "data/models/repo_snapshot.h"
#include "data/settings.h"

namespace kelpo {

class ConfigStore;
class ThreadPool;

// What NewPdsFromDid yields: on success a complete snapshot; on failure the error and, only
// for what the error says, a partial snapshot (a caller never keeps it). It converts to the
// Result form the rest of the program takes (the error, or the snapshot).
struct PdsFetchResult {
  std::shared_ptr<Pds> pds;
  Result<void> status;

  operator Result<RepoSnapshot::Ptr>() const {
    if (!status) return std::unexpected(status.error());
    if (!pds) return Fail("repository fetch returned no snapshot");
    return pds;
  }
};

// Where a load is; reported while it runs.
struct LoadProgress {
  enum class Stage { Resolving, Downloading, Verifying, Unpacking };
  Stage stage = Stage::Resolving;
  uint64_t bytes = 0;                   // downloaded so far
  std::optional<uint64_t> totalBytes;   // when the server announced it
  double bytesPerSecond = 0;            // average since the download began
  size_t records = 0;                   // checked so far
  size_t totalRecords = 0;
};

// One line for the user: "resolving", "downloading 1.2 MB of 3.4 MB, 456 kB/s", "verifying",
// "unpacking 1000 of 5000 records".
std::string DescribeLoadProgress(const LoadProgress& progress);

// The configuration a fetch needs, read on the loop's thread so that the fetch itself never
// touches the configuration store: the program's settings.
using FetchSettings = Settings;
// ReadSettings under the name the fetch gives it.
Result<FetchSettings> ReadFetchSettings(const ConfigStore& config);

struct FetchOptions {
  // Asked between steps and during transfers; true ends the load with a "cancelled" error.
  std::function<bool()> cancelled;
  // Called on the loading thread, often; keep it cheap.
  std::function<void(const LoadProgress&)> progress;
  ThreadPool* pool = nullptr;  // hashing and decoding on these threads
  // The settings to use; when null the fetcher reads them from its configuration.
  const FetchSettings* settings = nullptr;
  // The identity directory to ask; when null, the one the settings name.
  atproto::Directory* directory = nullptr;
  // Told, on the loading thread, what the user should hear of how the download went (an
  // incremental download that did not work and the whole repository downloaded instead):
  // the log on screen, standard error for a sub-command. Null: nobody is told.
  std::function<void(const std::string& text)> notice;
};

// Fetches the repository of the account `id` (a handle or DID as typed) into the data
// directory, by DownloadRepository (repo_download.h): only what changed when an earlier copy
// is there. A handle that no account has fails (NotFound) with "no account has the handle
// <handle>: DNS: ...; HTTPS: ..." (Directory::LookupAccount). The download replaces
// `<did>.car` only once it has passed CheckDownload. Errors: the identifier's syntax, the
// identity lookup's, "no PDS endpoint for identity", the download's, CheckDownload's.
Result<RepoSnapshot::Ptr> FetchRepoSnapshot(std::string_view id, const FetchSettings& settings,
                                            const FetchOptions& options = {});
// The same in the record form.
PdsFetchResult NewPdsFromDid(std::string_view id, const FetchSettings& settings,
                             const FetchOptions& options = {});
// The same with the settings read from `config`.
PdsFetchResult NewPdsFromDid(std::string_view id, const ConfigStore& config,
                             const std::function<bool()>& cancelled = {});

// A complete download, before it replaces the account's file.
struct DownloadedRepository {
  std::string tempPath;          // the download
  std::string localPath;         // `<did>.car`: still the previous copy (or absent) meanwhile
  const atproto::Identity* identity = nullptr;
  std::optional<atproto::AtIdentifier> atId;  // what the account was asked for by
  RepoSnapshot::Ptr snapshot;    // filled by CheckDownload from the download
};
// Everything a download must pass before it replaces `<did>.car`: it loads exactly as a
// load does (a CAR whose root is a commit, every block's hash, the tree, every record) and
// the snapshot made from it (RepoSnapshot::FromDownload) is kept, so the file is not loaded
// twice. Further checks of a
// download belong here: the verification against the account (its commit's did, its
// signature, its tree; a failure refuses the download, and so does a signature that cannot
// be checked: no #atproto key, a key of an unknown type) and the comparison with the
// previous copy. On an error the
// previous copy stays byte for byte and the download is removed.
Result<void> CheckDownload(DownloadedRepository& download, const FetchOptions& options);

// RepoSnapshot::FromFile in the record form.
PdsFetchResult LoadPdsFromCar(const std::string& path, const UnpackOptions& options = {},
                              const FetchSettings* settings = nullptr);

// Whether an error says the network could not be reached (no answer at all, as opposed to
// an answer that refused, a handle that no account has or a repository that failed its
// checks): its kind is ErrorKind::Unreachable.
bool IsNetworkFailure(const Error& error);

// The copy of an account's repository from an earlier download, for when the network fails.
struct DownloadedCopy {
  std::string path;
  std::chrono::system_clock::time_point modified;
};
// `id` is a DID, or a handle that an earlier fetch resolved (remembered in the data
// directory's "handles" file).
std::optional<DownloadedCopy> FindDownloadedCopy(const std::string& dataDir, std::string_view id);
}  // namespace kelpo

// A backup of one account into a folder of the user's: the repository file, every blob the
// account holds (listed by its PDS or referred to by a record) under blobs/<cid>, the DID
// document, the PLC operation log of a did:plc, and the manifest. Every file gets its final
// name only once complete and checked (a blob once its bytes hash to its CID), so a run cut
// short leaves nothing half-written, and the next run fetches only what is not there yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "atproto/net/http.h"
#include "core/error.h"
#include "data/backup_manifest.h"

namespace kelpo {

class NetworkClients;
class ThreadPool;

struct BackupProgress {
  enum class Stage { Resolving, Repository, Listing, Checking, Blobs, Writing };
  Stage stage = Stage::Resolving;
  std::string repository;        // the repository download's own words, in that stage
  size_t blobsDone = 0;          // among the blobs this run fetches
  size_t blobsToFetch = 0;
  size_t blobsPresent = 0;       // already in the folder, checked
  uint64_t bytesDone = 0;        // received this run
  uint64_t bytesExpected = 0;    // the sizes records give for the blobs to fetch (0: unknown)
  double bytesPerSecond = 0;     // average since the blobs began
  std::optional<double> secondsLeft;
};

// One line: "resolving", "repository: downloading 1.2 MB", "listing blobs", "checking the
// blobs already saved", "blobs 3 of 10, 1.2 MB, 300.0 kB/s, 4 s left", "writing".
std::string DescribeBackupProgress(const BackupProgress& progress);

struct BackupOptions {
  atproto::CancelFn cancelled;
  // Called often, from the backup's threads (one call at a time).
  std::function<void(const BackupProgress&)> progress;
  ThreadPool* pool = nullptr;
};

// Backs up the account `id` (a handle or DID) into `folder` (made when missing) with the
// clients' settings: the repository by the program's one download path (the data
// directory's copy), checked against the DID document that is saved beside it; blobs on
// backup_parallel threads. Returns the manifest written; blobs the PDS does not have, blobs
// that do not match their CID and anything else short of a complete backup are in its
// `missing` and `problems`. Errors (nothing is written then but the blobs fetched; a
// folder, blobs/ or lock file this run made is removed again while no blob is in it): the
// folder's ("mkdir ...", "<folder> is in use by another backup", "<folder> holds a backup
// of <did>"), the lookup's, the repository download's, "cancelled".
Result<BackupManifest> RunBackup(const NetworkClients& clients, std::string_view id,
                                 const std::string& folder, const BackupOptions& options = {});

// The canonical text of a CID a server or a record gave, when it is one that can name a
// blob's file (a SHA-256 CID whose text is letters and digits only). Errors: ParseBlobCid's.
Result<std::string> BlobFileName(std::string_view cidText);

}  // namespace kelpo

// What a backup folder holds and the manifest that describes it (backup.json): the account,
// the revision of its repository, when it was taken, and each blob with its size and MIME
// type, or why it is missing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace kelpo {

// The names inside a backup folder.
inline constexpr std::string_view kBackupManifestFile = "backup.json";
inline constexpr std::string_view kBackupRepoFile = "repo.car";
inline constexpr std::string_view kBackupDidDocumentFile = "did.json";
inline constexpr std::string_view kBackupPlcLogFile = "plc_audit.json";
inline constexpr std::string_view kBackupBlobsFolder = "blobs";
// Held (flock) while a backup writes into the folder, so that two never write at once.
inline constexpr std::string_view kBackupLockFile = ".kelpo-backup.lock";

struct BackupBlob {
  std::string cid;       // canonical text; also its file's name under blobs/
  uint64_t size = 0;     // the bytes saved
  std::string mimeType;  // as a record gives it; empty when none does
};

struct MissingBlob {
  std::string cid;
  std::string reason;
};

struct BackupManifest {
  std::string did;
  std::string handle;  // the verified handle, "handle.invalid" when it is not
  std::string rev;
  std::string time;    // RFC 3339, UTC, when the backup finished
  size_t records = 0;
  std::vector<BackupBlob> blobs;       // in CID order
  std::vector<MissingBlob> missing;    // in CID order
  std::vector<std::string> problems;   // anything else that kept the backup from being complete

  bool Complete() const { return missing.empty() && problems.empty(); }
  uint64_t BlobBytes() const;

  // The manifest as it is written: {"version": 1, "did", "handle", "rev", "time",
  // "records", "blobs": [{"cid", "size", "mimeType"?}], "missing": [{"cid", "reason"}],
  // "problems": [...]}.
  nlohmann::ordered_json Json() const;
  // The short form --json prints: the same without the blob list, with "blobCount",
  // "blobBytes" and "complete".
  nlohmann::ordered_json SummaryJson() const;
};

// Reads a manifest written by Json(). Errors: "backup.json: <cause>".
Result<BackupManifest> ParseBackupManifest(std::string_view text);

}  // namespace kelpo

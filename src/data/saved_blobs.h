// Which blobs of an account are saved on this machine: in the data directory's copies
// (<data>/blobs/<did>/<cid>, what saveblob writes) or in the account's last backup folder
// (<folder>/blobs/<cid>). Both only ever get a blob's file once its bytes hash to its CID, so
// a file there under a CID's canonical name is that blob.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo {

// Remembers `folder` (made absolute) as the last backup folder of `did`, in the data
// directory's "backups" file (one "<did> <folder>" line each, replaced whole).
Result<void> RememberBackupFolder(const std::string& dataDir, const std::string& did,
                                  const std::string& folder);
// The last backup folder of `did`, empty when none is remembered.
std::string LastBackupFolder(const std::string& dataDir, const std::string& did);

class SavedBlobs {
 public:
  SavedBlobs() = default;
  // Where the blobs of `did` are looked for (the backup folder read once, here).
  SavedBlobs(std::string dataDir, std::string did);

  // Whether the blob `cid` (as a record gives it) is saved in either place.
  bool Saved(std::string_view cid) const;
  const std::string& BackupFolder() const { return backupFolder_; }

 private:
  std::string dataBlobs_;     // <data>/blobs/<did>; empty: none
  std::string backupFolder_;  // empty: none
};

}  // namespace kelpo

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

// Asked from one thread (the loop's, as rows are drawn). The backup folder is read again
// whenever the "backups" file has changed, so a backup that ends while the blobs are on
// screen shows at the next draw.
class SavedBlobs {
 public:
  SavedBlobs() = default;
  SavedBlobs(std::string dataDir, std::string did);

  // Whether the blob `cid` (as a record gives it) is saved in either place.
  bool Saved(std::string_view cid) const;
  const std::string& BackupFolder() const;

 private:
  std::string dataDir_;
  std::string did_;
  std::string dataBlobs_;  // <data>/blobs/<did>; empty: none
  // The backups file as last read (its change time, size and inode) and what it said.
  mutable std::string backupFolder_;
  mutable std::string seen_;
};

}  // namespace kelpo

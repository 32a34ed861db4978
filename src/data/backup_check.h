// Checking a backup folder offline: the repository loads (every block's hash, the tree, every
// record) and verifies against the saved DID document (the commit's DID and signature, the
// tree's shape), a did:plc's saved PLC log holds as a chain, every file under blobs/ hashes
// to its name, every blob a record refers to or the manifest lists is there, the
// manifest names the account the repository is of, and it records no blob as missing and
// no problem (each one it records is one of the check's problems).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "atproto/net/http.h"
#include "core/error.h"

namespace kelpo {

class ThreadPool;

struct BackupCheck {
  std::string verification;           // the repository's verification line
  size_t records = 0;
  size_t blobsChecked = 0;
  std::vector<std::string> problems;  // one line each, in the order found

  bool Holds() const { return problems.empty(); }
};

// Errors only for a folder that is no backup at all ("<folder>: no such folder", "<folder>:
// not a folder", "<folder>: no backup.json: ...").
Result<BackupCheck> CheckBackup(const std::string& folder, ThreadPool* pool = nullptr,
                                const atproto::CancelFn& cancelled = {});

}  // namespace kelpo

// A file written under a temporary name next to its destination and put in place by one
// rename once complete, so that the destination is always either the old file or the whole
// new one. The name is ".<destination's name>.<digits>.part", the form a download's own
// temporary files have, and the file is locked (flock) while open, so that the clean-up of
// temporary files a dead process left (RemoveStaleTempFiles) also takes this one and never
// one that is being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace kelpo {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();  // removes the file unless it was committed
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a fresh file next to `destination`.
  Result<void> Open(const std::string& destination);
  const std::string& Path() const { return path_; }

  Result<void> Write(std::span<const uint8_t> bytes);
  // Flushes what was written to the disk; the file stays open.
  Result<void> Sync();
  // Renames the file to `destination`, replacing what is there.
  Result<void> Commit(const std::string& destination);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kelpo

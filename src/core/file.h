// Opening and reading local files safely: only regular files are read, they are opened
// without blocking (a FIFO or a device never stalls the caller), and a read never allocates
// more than the caller allows, whatever size the file claims.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo {

// The text of an errno value, as strerror gives it.
std::string ErrnoText(int err);

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  UniqueFd fd;
  size_t size = 0;  // the size fstat gave when the file was opened
};

// Opens `path` read-only. Errors: "no such file: <path>", "not a regular file: <path>" (a
// directory, FIFO, device or socket), "open <path>: <errno text>".
Result<OpenedFile> OpenRegularFile(const std::string& path);

// Whether a word typed as a target (a handle, a DID or a repository file) names a file: it
// contains "/", ends in ".car" or names anything in the file system. Such a word is opened
// as a file, and a missing or odd one reported as such, never resolved as an identifier.
bool NamesLocalFile(std::string_view word);

// The whole content of the regular file `path`, refused with "<path>: larger than <limit>
// bytes" when it holds more than `limit` bytes (checked while reading, not only from the
// size the file system reports).
Result<std::string> ReadRegularFile(const std::string& path, size_t limit);

}  // namespace kelpo

// Temporary files put in place by a rename.
#include "core/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "core/file.h"

namespace kelpo {
namespace {

Result<void> Failed(const std::string& what, const std::string& path, int err) {
  return Fail(ErrorKindOfErrno(err), what + " " + path + ": " + ErrnoText(err));
}

}  // namespace

// After a commit the path is empty and the descriptor -1, so neither step runs. Otherwise the name
// goes before the close, which keeps the lock held until nobody can find the file.
TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

Result<void> TempFile::Open(const std::string& destination) {
  const std::filesystem::path dest(destination);
  const std::filesystem::path dir = dest.parent_path();
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + dest.filename().string() + "." + std::to_string(rng()) + ".part";
    const std::string candidate = dir.empty() ? name : (dir / name).string();
    // O_EXCL turns a name already in use into EEXIST, and the loop then draws another number; any
    // other error ends the attempts.
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      path_ = candidate;
      // Both members are set by now, so the destructor removes the file if locking fails.
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Failed("lock", path_, errno);
      return Ok();
    }
    if (errno != EEXIST) return Failed("open", destination, errno);
  }
  return Fail(ErrorKind::Io, "open " + destination + ": no free temporary name");
}

Result<void> TempFile::Write(std::span<const uint8_t> bytes) {
  const uint8_t* data = bytes.data();
  size_t size = bytes.size();
  while (size > 0) {
    // write may take fewer bytes than asked; the loop goes on with the rest and repeats an
    // interrupted call unchanged.
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed("write", path_, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Ok();
}

Result<void> TempFile::Sync() {
  if (::fsync(fd_) != 0) return Failed("write", path_, errno);
  return Ok();
}

Result<void> TempFile::Commit(const std::string& destination) {
  // On failure `path_` is kept, so the destructor still removes the temporary file.
  if (::rename(path_.c_str(), destination.c_str()) != 0) return Failed("rename", destination, errno);
  path_.clear();
  ::close(fd_);
  fd_ = -1;
  return Ok();
}

}  // namespace kelpo

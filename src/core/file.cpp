// Safe opening and bounded reading of regular files.
#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelpo {

// Turns a path into a checked descriptor, and that into a string of bounded length.
// ReadRegularFile takes its descriptor from OpenRegularFile, and UniqueFd closes it on success and
// on error alike. Failed system calls come back as a Result error whose kind follows errno.
std::string ErrnoText(int err) { return std::strerror(err); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Release leaves `other` at -1, so its destructor closes nothing and the descriptor keeps a
    // single owner.
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<OpenedFile> OpenRegularFile(const std::string& path) {
  // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it is cleared again below for
  // the regular file that is all we go on with.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) {
    // Saved before the message is built, since allocating strings may change errno.
    int err = errno;
    if (err == ENOENT) return Fail(ErrorKind::NotFound, "no such file: " + path);
    return Fail(ErrorKindOfErrno(err), "open " + path + ": " + ErrnoText(err));
  }
  UniqueFd fd(raw);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    const int err = errno;
    return Fail(ErrorKindOfErrno(err), "stat " + path + ": " + ErrnoText(err));
  }
  // The type comes from the open descriptor, so replacing the path after open() cannot change what
  // was tested.
  if (!S_ISREG(st.st_mode)) return Fail(ErrorKind::InvalidInput, "not a regular file: " + path);
  int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return OpenedFile{std::move(fd), static_cast<size_t>(st.st_size)};
}

Result<std::string> ReadRegularFile(const std::string& path, size_t limit) {
  OpenedFile file = KELPO_TRY(OpenRegularFile(path));
  const auto tooLarge = [&] {
    return Fail(ErrorKind::CheckFailed, path + ": larger than " + std::to_string(limit) + " bytes");
  };
  if (file.size > limit) return tooLarge();
  std::string data;
  data.reserve(file.size);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(file.fd.Get(), buf, sizeof buf);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      return Fail(ErrorKindOfErrno(err), "read " + path + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    // The file may have grown since fstat. With a limit of 10 and 8 bytes held, a read of 2 is
    // kept and one of 3 refused.
    if (data.size() + static_cast<size_t>(n) > limit) return tooLarge();
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

bool NamesLocalFile(std::string_view word) {
  if (word.find('/') != std::string_view::npos || word.ends_with(".car")) return true;
  struct stat st {};
  // lstat does not follow links, so a dangling symlink still counts as a file.
  return !word.empty() && ::lstat(std::string(word).c_str(), &st) == 0;
}

}  // namespace kelpo

// Writing a file whole through a temporary file, fsync and rename.
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "core/file.h"

namespace kelpo {
namespace {

// Gives a path new content in one step: the bytes go to a temporary file in the same folder and
// are synced, and the rename then puts them in place, so a reader finds either the old file or the
// complete new one. The sync has to come before the rename, or a crash could leave the new name
// with missing data.
std::unexpected<Error> SystemFail(const char* what, const std::string& path, int err) {
  return Fail(ErrorKindOfErrno(err), std::string(what) + " " + path + ": " + ErrnoText(err));
}

// The process id and a counter keep concurrent writers apart: the third call in process 42, for
// a/b.json, gives a/.b.json.42.2 plus the suffix.
std::string TempPathFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path p(path);
  const std::string name = "." + p.filename().string() + "." + std::to_string(::getpid()) + "." +
                           std::to_string(counter.fetch_add(1)) + std::string(kAtomicTempSuffix);
  return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

}  // namespace

Result<void> SyncDirectory(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return SystemFail("open", dir, errno);
  // EINVAL is what a file system without directory sync answers, so it counts as done.
  if (::fsync(fd.Get()) != 0 && errno != EINVAL) return SystemFail("sync", dir, errno);
  return Ok();
}

Result<void> WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string temp = TempPathFor(path);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.Valid()) return SystemFail("open", path, errno);
  // Takes the error as an argument because unlink may overwrite errno.
  auto fail = [&](const char* what, int err) {
    ::unlink(temp.c_str());
    return SystemFail(what, path, err);
  };
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.Get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd.Get()) != 0) return fail("write", errno);
  // Release gives up ownership first, so the descriptor is not closed twice.
  if (::close(fd.Release()) != 0) return fail("write", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  // An error from here leaves the new content already in place.
  return SyncDirectory(FolderOf(path));
}

Result<void> MakeDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Fail(ErrorKindOfErrno(ec.value()), "mkdir " + path + ": " + ec.message());
  if (!std::filesystem::is_directory(path, ec)) {
    return Fail(ErrorKind::Io, "mkdir " + path + ": not a directory");
  }
  return Ok();
}

}  // namespace kelpo

// Read-only file mappings.
#include "core/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "core/file.h"

namespace kelpo {

// The moved-from object is left with a null pointer and size 0, so its destructor unmaps nothing
// and the pages have one owner.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // The mapping held so far goes first; overwriting `data_` without this would lose its address
    // for good.
    Unmap();
    path_ = std::move(other.path_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() {
  // An empty file has no mapping to undo, and resetting both fields makes a second call harmless.
  if (data_ != nullptr && size_ > 0) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

void MappedFile::WillRead() const {
  if (data_ != nullptr && size_ > 0) {
    (void)::madvise(const_cast<uint8_t*>(data_), size_, MADV_SEQUENTIAL);
    (void)::madvise(const_cast<uint8_t*>(data_), size_, MADV_WILLNEED);
  }
}

void MappedFile::Release(std::span<const uint8_t> range) const {
  if (data_ == nullptr || range.empty()) return;
  const auto base = reinterpret_cast<uintptr_t>(data_);
  const auto first = std::max(reinterpret_cast<uintptr_t>(range.data()), base);
  // The range is clamped to the mapping, so advice never reaches memory that belongs to something
  // else.
  const auto last = std::min(reinterpret_cast<uintptr_t>(range.data()) + range.size(), base + size_);
  if (first >= last) return;
  static const uintptr_t kPage = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Every page the range touches: a page partly outside it is fetched again when read.
  const uintptr_t start = first & ~(kPage - 1);
  // With 4096-byte pages, offsets 5000 to 9000 widen to 4096 to 12288.
  const uintptr_t end = (last + kPage - 1) & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

Result<MappedFile> MappedFile::Open(const std::string& path) {
  const OpenedFile file = KELPO_TRY(OpenRegularFile(path));
  // mmap refuses a length of zero, so an empty file is handled without it.
  if (file.size == 0) return MappedFile(path, nullptr, 0);
  // The mapping is private: nothing this process does can reach the file.
  void* p = ::mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE, file.fd.Get(), 0);
  if (p == MAP_FAILED) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    return Fail(ErrorKindOfErrno(err), "mmap " + path + ": " + ErrnoText(err));
  }
  // A mapping does not depend on the descriptor it was made from, so it outlives `file`.
  return MappedFile(path, static_cast<const uint8_t*>(p), file.size);
}

Result<std::shared_ptr<const MappedFile>> MapFile(const std::string& path) {
  return std::make_shared<const MappedFile>(KELPO_TRY(MappedFile::Open(path)));
}

}  // namespace kelpo

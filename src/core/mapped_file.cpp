// Read-only file mappings.
#include "core/mapped_file.h"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "core/file.h"

namespace kelpo {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : path_(std::move(other.path_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    path_ = std::move(other.path_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() {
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

Result<MappedFile> MappedFile::Open(const std::string& path) {
  auto file = OpenRegularFile(path);
  if (!file) return std::unexpected(file.error());
  if (file->size == 0) return MappedFile(path, nullptr, 0);
  // The mapping is private: nothing this process does can reach the file.
  void* p = ::mmap(nullptr, file->size, PROT_READ, MAP_PRIVATE, file->fd.Get(), 0);
  if (p == MAP_FAILED) return Fail("mmap " + path + ": " + ErrnoText(errno));
  return MappedFile(path, static_cast<const uint8_t*>(p), file->size);
}

Result<std::shared_ptr<const MappedFile>> MapFile(const std::string& path) {
  auto mapped = MappedFile::Open(path);
  if (!mapped) return std::unexpected(mapped.error());
  return std::make_shared<const MappedFile>(std::move(*mapped));
}

}  // namespace kelpo

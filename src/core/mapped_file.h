// A regular file's bytes mapped read-only into memory. The mapping costs address space, not
// memory: pages are read from the file when first touched, so a caller that checks a file's
// first bytes before the rest touches nothing more, whatever size the file has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/error.h"

namespace kelpo {

class MappedFile {
 public:
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps `path`, opened through OpenRegularFile: "no such file: <path>", "not a regular file:
  // <path>" (a directory, FIFO or device; never blocks), "open <path>: ...", "mmap <path>: ...".
  // An empty file gives an empty mapping.
  static Result<MappedFile> Open(const std::string& path);

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  size_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  // Tells the kernel that the bytes will be read soon and in order (read-ahead).
  void WillRead() const;
  // Drops the pages that hold `range` (a part of Bytes()) from this process's memory. The
  // bytes stay as they are: a later read fetches them again from the file's page cache. A
  // pass over a large file calls it for what it has finished with, so that only its working
  // set counts against the process.
  void Release(std::span<const uint8_t> range) const;
  // Release as a function, for code that knows the bytes but not the mapping; it may be
  // called as long as the mapping lives.
  std::function<void(std::span<const uint8_t>)> Releaser() const {
    return [this](std::span<const uint8_t> range) { Release(range); };
  }

 private:
  MappedFile(std::string path, const uint8_t* data, size_t size)
      : path_(std::move(path)), data_(data), size_(size) {}
  void Unmap();

  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A mapping shared by whatever holds views into it.
Result<std::shared_ptr<const MappedFile>> MapFile(const std::string& path);

}  // namespace kelpo

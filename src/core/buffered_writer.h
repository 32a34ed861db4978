// BufferedWriter: output to a file descriptor through a fixed buffer, for commands that
// stream large results to standard output. Writes never throw; the first failure is kept
// and reported by Flush, and output after it is dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo {

class BufferedWriter {
 public:
  static constexpr size_t kDefaultCapacity = size_t{1} << 16;

  // `fd` stays open and owned by the caller.
  explicit BufferedWriter(int fd, size_t capacity = kDefaultCapacity);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  void Write(std::string_view text);
  void Put(char c) {
    if (used_ == buffer_.size()) Drain();
    buffer_[used_++] = c;
  }

  // Sends what is buffered. Error: "error writing output: <errno text>", from the first
  // write that failed, now or earlier.
  Result<void> Flush();
  bool Failed() const { return err_ != 0; }

 private:
  void Drain();
  void Send(const char* data, size_t size);

  int fd_;
  std::string buffer_;
  size_t used_ = 0;
  int err_ = 0;
};

}  // namespace kelpo

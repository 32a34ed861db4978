// BufferedWriter: a fixed buffer drained with write(2), retrying short writes and EINTR.
#include "core/buffered_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file.h"

namespace kelpo {

BufferedWriter::BufferedWriter(int fd, size_t capacity)
    : fd_(fd), buffer_(capacity == 0 ? 1 : capacity, '\0') {}

BufferedWriter::~BufferedWriter() { (void)Flush(); }

void BufferedWriter::Write(std::string_view text) {
  if (text.size() >= buffer_.size()) {
    // A piece as large as the buffer goes out directly, after what is buffered.
    Drain();
    Send(text.data(), text.size());
    return;
  }
  while (!text.empty()) {
    if (used_ == buffer_.size()) Drain();
    const size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void BufferedWriter::Drain() {
  const size_t n = used_;
  used_ = 0;
  Send(buffer_.data(), n);
}

void BufferedWriter::Send(const char* p, size_t left) {
  while (left > 0 && err_ == 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err_ = errno;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

Result<void> BufferedWriter::Flush() {
  if (used_ > 0) Drain();
  if (err_ != 0) return Fail(ErrorKindOfErrno(err_), "error writing output: " + ErrnoText(err_));
  return Ok();
}

}  // namespace kelpo

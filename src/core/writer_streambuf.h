// WriterStreamBuf: a std::streambuf that sends a stream's output (std::cout) to a file
// descriptor through a BufferedWriter, so the first failed write is kept with its reason
// ("No space left on device") and the stream goes bad at once. Flushing the stream
// (std::endl, flush()) sends what is buffered.
#pragma once

#include <streambuf>

#include "core/buffered_writer.h"
#include "core/error.h"

namespace kelpo {

class WriterStreamBuf final : public std::streambuf {
 public:
  // `fd` stays open and owned by the caller.
  explicit WriterStreamBuf(int fd) : writer_(fd) {}

  // Sends what is buffered. Error: "error writing output: <errno text>", from the first
  // write that failed, now or earlier.
  Result<void> Flush() { return writer_.Flush(); }
  bool Failed() const { return writer_.Failed(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  BufferedWriter writer_;
};

// Puts a WriterStreamBuf under `stream` while it lives; the stream's own buffer comes back
// (after a last flush) when it ends.
class CheckedStream {
 public:
  CheckedStream(std::ostream& stream, int fd);
  ~CheckedStream();
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  // Flushes; the first write error of the stream's whole life, if any.
  Result<void> Flush() { return buffer_.Flush(); }
  bool Failed() const { return buffer_.Failed(); }

 private:
  std::ostream& stream_;
  WriterStreamBuf buffer_;
  std::streambuf* previous_;
};

}  // namespace kelpo

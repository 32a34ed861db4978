/*
 * Passes what a stream writes straight on to a BufferedWriter, keeping no characters in the
 * streambuf itself, and swaps that buffer into a stream for a CheckedStream's lifetime.
 */
#include "core/writer_streambuf.h"

#include <ostream>
#include <string_view>

namespace kelpo {

WriterStreamBuf::int_type WriterStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  writer_.Put(traits_type::to_char_type(c));
  return writer_.Failed() ? traits_type::eof() : c;
}

std::streamsize WriterStreamBuf::xsputn(const char* s, std::streamsize n) {
  writer_.Write(std::string_view(s, static_cast<size_t>(n)));
  return writer_.Failed() ? 0 : n;
}

int WriterStreamBuf::sync() { return writer_.Flush() ? 0 : -1; }

// Members initialise in declaration order, so `buffer_` exists before the stream points to it.
CheckedStream::CheckedStream(std::ostream& stream, int fd)
    : stream_(stream), buffer_(fd), previous_(stream.rdbuf(&buffer_)) {}

CheckedStream::~CheckedStream() {
  (void)buffer_.Flush();
  stream_.rdbuf(previous_);
  stream_.clear();
}

}  // namespace kelpo

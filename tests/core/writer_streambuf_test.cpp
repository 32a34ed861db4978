// WriterStreamBuf under a std::ostream: what the stream writes comes out in order, a write
// that fails makes the stream bad at the next flush and is reported with its reason, and the
// stream's own buffer comes back when the CheckedStream ends.
#include "core/writer_streambuf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace kelpo {
namespace {

std::string Contents(FILE* file) {
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(WriterStreamBuf, WritesThroughAndKeepsTheStreamsOwnBuffer) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::ostringstream stream;
  std::streambuf* own = stream.rdbuf();
  {
    CheckedStream checked(stream, fileno(file));
    stream << "line " << 1 << '\n' << std::string(100000, 'x') << std::endl;
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(checked.Flush());
  }
  EXPECT_EQ(stream.rdbuf(), own);
  EXPECT_EQ(Contents(file), "line 1\n" + std::string(100000, 'x') + "\n");
  fclose(file);
}

TEST(WriterStreamBuf, AFailedWriteMakesTheStreamBadWithItsReason) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  std::ostringstream stream;
  {
    CheckedStream checked(stream, full);
    stream << "small";
    EXPECT_TRUE(stream.good()) << "still buffered";
    stream.flush();
    EXPECT_TRUE(stream.bad());
    EXPECT_TRUE(checked.Failed());
    auto flushed = checked.Flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().message, "error writing output: No space left on device");
  }
  EXPECT_TRUE(stream.good()) << "the stream's own buffer is back, its state cleared";
  close(full);
}

}  // namespace
}  // namespace kelpo

// BufferedWriter: bytes come out in the order written whatever the mix of small pieces,
// single characters and pieces larger than the buffer; a failed write is reported by Flush
// with its reason and later output is dropped.
#include "core/buffered_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace kelpo {
namespace {

std::string Contents(FILE* file) {
  std::string text;
  rewind(file);
  for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(BufferedWriter, KeepsTheOrderOfSmallAndLargePieces) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  std::string want;
  {
    BufferedWriter out(fileno(file), 8);
    const std::string large(100, 'L');
    for (int i = 0; i < 20; ++i) {
      const std::string small = "s" + std::to_string(i);
      out.Write(small);
      out.Put(',');
      if (i % 3 == 0) out.Write(large);
      out.Write("");
      want += small + "," + (i % 3 == 0 ? large : "");
    }
    EXPECT_TRUE(out.Flush());
  }
  EXPECT_EQ(Contents(file), want);
  fclose(file);
}

TEST(BufferedWriter, AFailedWriteIsReportedByFlush) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0) << "/dev/full is missing";
  BufferedWriter out(fd, 16);
  out.Write(std::string(100, 'x'));
  EXPECT_TRUE(out.Failed());
  out.Write("more");
  auto flushed = out.Flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message, "error writing output: No space left on device");
  ::close(fd);
}

}  // namespace
}  // namespace kelpo

// Opening and bounded reading of local files: only regular files, never blocking, never
// allocating from a size the file claims.
#include "core/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kelpo {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelpo-file-XXXXXX";
    // mkdtemp writes the unique name over the X characters, so the template must be a writable
    // array and not a string literal. A failed assertion here keeps the test body from running.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the bytes are in
    // the file before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string dir_;
};

TEST_F(FileTest, ReadsRegularFileWithinLimit) {
  std::string path = Write("a.txt", "hello");
  // The limit is inclusive: five bytes pass with a limit of 5, while the test for large files
  // refuses 100 bytes with a limit of 99.
  auto got = ReadRegularFile(path, 5);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "hello");
  auto opened = OpenRegularFile(path);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size, 5u);
}

TEST_F(FileTest, RefusesWhatIsNotARegularFile) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string link = dir_ + "/zero";
  // The link leads to an endless device, so the check has to look at what the link points to. The
  // message still names the link, as the caller gave it.
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir_, "not a regular file: " + dir_},
      {fifo, "not a regular file: " + fifo},  // must not block waiting for a writer
      {link, "not a regular file: " + link},
      {"/dev/null", "not a regular file: /dev/null"},
      {dir_ + "/missing", "no such file: " + dir_ + "/missing"},
  };
  for (const auto& c : cases) {
    auto got = ReadRegularFile(c.path, 1 << 20);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().message, c.error);
  }
}

TEST_F(FileTest, RefusesFileLargerThanLimit) {
  std::string path = Write("big", std::string(100, 'x'));
  auto got = ReadRegularFile(path, 99);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, path + ": larger than 99 bytes");

  // A sparse file claims a large size; it is refused without reading it.
  std::string sparse = dir_ + "/sparse";
  // truncate extends the empty file to 2^40 bytes without writing data, so the size is 1 TiB while
  // almost no disk is used. The limit of 1 << 20 is the 1048576 in the message.
  ASSERT_EQ(::truncate(Write("sparse", "").c_str(), off_t{1} << 40), 0);
  auto huge = ReadRegularFile(sparse, 1 << 20);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, sparse + ": larger than 1048576 bytes");
}

}  // namespace
}  // namespace kelpo

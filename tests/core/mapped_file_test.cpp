// MappedFile: the bytes of a regular file; a directory, FIFO or device refused without
// blocking; a huge sparse file mapped without costing memory.
#include "core/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kelpo {
namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelpo-map-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(MappedFileTest, MapsTheBytesOfARegularFile) {
  const std::string path = dir_ + "/a.car";
  std::ofstream(path, std::ios::binary) << std::string("ab\0cd", 5);
  auto mapped = MapFile(path);
  ASSERT_TRUE(mapped) << mapped.error().message;
  auto bytes = (*mapped)->Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("ab\0cd", 5));
  EXPECT_EQ((*mapped)->Path(), path);

  const std::string empty = dir_ + "/empty.car";
  std::ofstream(empty, std::ios::binary).flush();
  auto none = MappedFile::Open(empty);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(none->Size(), 0u);
  EXPECT_TRUE(none->Bytes().empty());
}

// The resident bytes of the mapping that holds `address`, as the kernel counts them for this
// process (its line in /proc/self/smaps), whatever the heap or a sanitizer holds.
long ResidentBytesOfMapping(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("Rss:")) {
      return std::stol(line.substr(4)) * 1024;
    }
  }
  return -1;
}

// Released pages leave the process and come back, unchanged, when read again.
TEST_F(MappedFileTest, ReleasedPagesReadTheSameAndLeaveMemory) {
  const std::string path = dir_ + "/big.car";
  std::string content(16 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(path, std::ios::binary) << content;
  auto mapped = MapFile(path);
  ASSERT_TRUE(mapped) << mapped.error().message;
  auto bytes = (*mapped)->Bytes();
  auto same = [&] { return std::equal(bytes.begin(), bytes.end(), content.begin(), content.end(),
                                      [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); }); };
  ASSERT_TRUE(same());
  EXPECT_GT(ResidentBytesOfMapping(bytes.data()), 12l << 20);
  (*mapped)->Release(bytes.subspan(1, bytes.size() - 2));  // rounded out to whole pages
  EXPECT_EQ(ResidentBytesOfMapping(bytes.data()), 0);
  EXPECT_TRUE(same());
  (*mapped)->Releaser()(bytes.subspan(100, 10));
  (*mapped)->Release({});
  EXPECT_EQ(bytes[105], static_cast<uint8_t>(content[105]));
}

TEST_F(MappedFileTest, RefusesDirectoriesFifosAndDevicesWithoutBlocking) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_, fifo, std::string("/dev/zero")}) {
    auto mapped = MapFile(path);
    ASSERT_FALSE(mapped) << path;
    EXPECT_EQ(mapped.error().message, "not a regular file: " + path);
  }
  auto missing = MapFile(dir_ + "/missing.car");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no such file: " + dir_ + "/missing.car");
}

TEST_F(MappedFileTest, AHugeSparseFileCostsNoMemoryUntilRead) {
  const std::string path = dir_ + "/sparse.car";
  const off_t size = off_t{4} << 30;
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  struct rusage before {};
  ::getrusage(RUSAGE_SELF, &before);
  auto mapped = MapFile(path);
  ASSERT_TRUE(mapped) << mapped.error().message;
  EXPECT_EQ((*mapped)->Size(), static_cast<size_t>(size));
  EXPECT_EQ((*mapped)->Bytes()[0], 0);
  struct rusage after {};
  ::getrusage(RUSAGE_SELF, &after);
  // Peak resident memory (kB) grows by far less than the file's 4 GiB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

}  // namespace
}  // namespace kelpo

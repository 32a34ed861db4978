// Writing a file whole: the content replaced in one step, no temporary file left, and a
// write that cannot happen leaving the old file as it was.
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelpo {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelpo-atomic-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  size_t Entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  fs::path dir;
};

TEST_F(AtomicFileTest, ReplacesTheContentAndLeavesNothingBeside) {
  const fs::path file = dir / "manifest.json";
  ASSERT_TRUE(WriteFileAtomically(file.string(), "first, longer content"));
  EXPECT_EQ(Read(file), "first, longer content");
  ASSERT_TRUE(WriteFileAtomically(file.string(), std::string("two\0bytes", 9)));
  EXPECT_EQ(Read(file), std::string("two\0bytes", 9));
  ASSERT_TRUE(WriteFileAtomically(file.string(), ""));
  EXPECT_EQ(Read(file), "");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFile) {
  // A destination that is a folder cannot be renamed over: the write fails and the folder
  // and everything else stay.
  fs::create_directories(dir / "taken" / "inside");
  auto failed = WriteFileAtomically((dir / "taken").string(), "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("rename " + (dir / "taken").string()), std::string::npos)
      << failed.error().message;
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  EXPECT_EQ(Entries(), 1u);
  // A folder that does not exist: nothing made.
  EXPECT_FALSE(WriteFileAtomically((dir / "missing" / "f").string(), "x"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(AtomicFileTest, MakeDirectoriesMakesTheChainAndRefusesAFile) {
  ASSERT_TRUE(MakeDirectories((dir / "a" / "b" / "c").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(MakeDirectories((dir / "a").string()));  // already there
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(MakeDirectories((dir / "file").string()));
  EXPECT_FALSE(MakeDirectories((dir / "file" / "below").string()));
}

}  // namespace
}  // namespace kelpo

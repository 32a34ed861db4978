// `kelpo --version`: "kelpo <the project's version>", and the commit when built from a git
// checkout, on standard output with exit status 0, before any start-up step runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

// The VERSION of project() in the top CMakeLists.txt.
std::string ProjectVersion() {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string s = text.str();
  EXPECT_TRUE(std::regex_search(s, m, std::regex(R"(project\(kelpo VERSION ([0-9.]+))")));
  return m[1];
}

TEST(VersionTest, PrintsNameVersionAndCommit) {
  const fs::path scratch =
      fs::temp_directory_path() / ("kelpo-version-" + std::to_string(getpid()));
  fs::create_directories(scratch / "home");
  auto r = testing::RunProcess(KELPO_BINARY, {"--version"},
                               {{"HOME", (scratch / "home").string()}}, scratch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  std::string pattern = "kelpo " + std::regex_replace(ProjectVersion(), std::regex("\\."), "\\.");
  if (fs::exists(std::string(KELPO_SOURCE_DIR) + "/.git")) {
    pattern += R"( \(rev [0-9a-f]{12}(-dirty)?\))";
  }
  EXPECT_TRUE(std::regex_match(r.out, std::regex(pattern + "\n"))) << r.out;
  // Nothing of the start-up sequence ran: no configuration was written.
  EXPECT_FALSE(fs::exists(scratch / "home/.config"));
  fs::remove_all(scratch);
}

}  // namespace
}  // namespace kelpo

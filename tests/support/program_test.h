// ProgramTest: a fixture for tests that run a program as a child process. Each test gets a
// folder of its own under the temporary directory (`root`, named after the suite, the process
// and the test) with an empty home (`root/home/.config`) and a scratch folder for the captured
// output, and an environment naming only that home and a plain PATH; the folder is removed
// afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace kelpo::testing {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("kelpo-" + std::string(info->test_suite_name()) + "-" + std::to_string(getpid()) +
            "-" + info->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home/.config");
    std::filesystem::create_directories(root / "scratch");
    env = {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"}};
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Runs `program` with `args` in this test's environment.
  RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    return RunProcess(program, args, env, root / "scratch", limit);
  }

  std::filesystem::path root;
  std::map<std::string, std::string> env;
};

}  // namespace kelpo::testing

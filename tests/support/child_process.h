// A child process a test starts and leaves running (RunProcess waits for its end): in a new
// session, standard input from /dev/null, output to files in `scratch`, only the given
// environment. The test can signal it and wait for its end; a child still running when the
// object goes is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace kelpo::testing {

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::filesystem::path& scratch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal);
  // Waits for the end (killing it after `limit`); the status is -1 for a killed child.
  RunResult Wait(std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  std::filesystem::path scratch_;
};

}  // namespace kelpo::testing

// Runs a program as a child process in a new session (no controlling terminal), with
// standard input from /dev/null, only the given environment and a time limit, and collects
// its exit status and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelpo::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when killed
  std::string out;
  std::string err;
};

std::string Slurp(const std::filesystem::path& p);

// Starts `program` as described above, its standard output and error written to `outPath`
// and `errPath`, and returns its process id (-1 when fork fails). The caller waits for it.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& outPath,
                   const std::string& errPath);

// `scratch` is a folder for the captured output files.
RunResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::filesystem::path& scratch,
                     std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace kelpo::testing

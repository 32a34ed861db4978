// Test children left running.
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace kelpo::testing {

// Runs a program whose output goes to two files in the scratch directory, and reads those files
// back once the child has ended. A positive pid_ stands for a child that is not yet reaped.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::filesystem::path& scratch)
    : scratch_(scratch) {
  const std::string outPath = (scratch / "child-stdout.txt").string();
  const std::string errPath = (scratch / "child-stderr.txt").string();
  pid_ = SpawnProcess(program, args, env, outPath, errPath);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

RunResult ChildProcess::Wait(std::chrono::seconds limit) {
  RunResult r;
  if (pid_ <= 0) return r;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wstatus, 0);
      ADD_FAILURE() << "the child did not finish within " << limit.count() << " s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child has been reaped and the system may reuse its number. Clearing it keeps Signal and
  // the destructor from killing an unrelated process, and makes a second Wait return an empty
  // result.
  pid_ = -1;
  // A child ended by a signal has no exit status, so r.status keeps its initial value.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = Slurp(scratch_ / "child-stdout.txt");
  r.err = Slurp(scratch_ / "child-stderr.txt");
  return r;
}

}  // namespace kelpo::testing

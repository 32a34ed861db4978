// Child processes for tests.
#include "support/run_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace kelpo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts programs with fork and execve, sends their output to files, and reads those files back
// once the child has ended. Files rather than pipes mean that a child with much output never
// blocks on a reader. RunProcess polls for the exit until its deadline, while a caller of
// SpawnProcess must reap the child itself.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& outPath,
                   const std::string& errPath) {
  std::vector<std::string> argStore = {program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore;
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  // Pointers are taken only once the stores are complete, as growing a vector can move its
  // strings. Doing this before fork also spares the child any allocation.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    umask(022);
    // The program starts as from a shell: a signal the test process ignores (a test server
    // ignores SIGPIPE) is not ignored in the child.
    signal(SIGPIPE, SIG_DFL);
    // execve does not search PATH, so `program` must be a path; it returns only on failure.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

RunResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const fs::path& scratch,
                     std::chrono::seconds limit) {
  const fs::path outPath = scratch / "stdout.txt";
  const fs::path errPath = scratch / "stderr.txt";
  const pid_t pid = SpawnProcess(program, args, env, outPath.string(), errPath.string());
  RunResult r;
  int wstatus = 0;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child. The status then reports a signal, so r.status stays -1, and the
      // output written so far is still collected.
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << program << " did not finish within " << limit.count() << " s";
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  return r;
}

}  // namespace kelpo::testing

// Creating the ncurses terminal without a usable tty fails with a clear error.
// (Drawing and input on a real tty are covered by the tmux tests under tests/e2e.)
#include "platform/terminal/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kelpo {
namespace {

// Runs NewNcursesTerminal in a child whose standard input is /dev/null (and whose
// TERM is `term`, when given) and returns the error text, or "ok".
std::string CreateInChild(const char* term) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    if (term != nullptr) setenv("TERM", term, 1);
    auto made = NewNcursesTerminal();
    const std::string msg = made ? "ok" : made.error().message;
    [[maybe_unused]] ssize_t n = write(fds[1], msg.data(), msg.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(NcursesTerminal, CreationNeedsATerminalOnStandardInput) {
  EXPECT_EQ(CreateInChild(nullptr), "standard input is not a terminal");
  EXPECT_EQ(CreateInChild("xterm"), "standard input is not a terminal");
}

}  // namespace
}  // namespace kelpo

// The state a signal handler restores from is written before the descriptor is published,
// and only read after it: the descriptor is the one atomic that says "armed".
#include "platform/terminal/tty_restore.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace kelpo::tty_restore {
namespace {

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

std::atomic<int> gFd{-1};
termios gModes{};
bool gHaveModes = false;
char gUndo[512];
size_t gUndoLen = 0;
struct sigaction gBefore[kFatalSignals.size()];
bool gInstalled = false;

// An alternate stack for the arming thread: a fault from a stack overflow cannot run its
// handler on the stack it overflowed.
constexpr size_t kAltStackBytes = 64 * 1024;
alignas(16) char gAltStack[kAltStackBytes];
bool gAltStackOurs = false;

void OnFatalSignal(int signo) {
  RestoreNow();
  // SA_RESETHAND gave the signal its default action back and SA_NODEFER leaves it
  // unblocked: the process ends by it here, as it would have without this handler.
  raise(signo);
}

void UseAltStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = gAltStack;
  ours.ss_size = kAltStackBytes;
  gAltStackOurs = sigaltstack(&ours, nullptr) == 0;
}

void DropAltStack() {
  if (!gAltStackOurs) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  gAltStackOurs = false;
}

}  // namespace

void Arm(int fd, const termios* modes, std::string_view undo) {
  gFd.store(-1);
  gHaveModes = modes != nullptr;
  if (modes != nullptr) gModes = *modes;
  gUndoLen = std::min(undo.size(), sizeof gUndo);
  std::memcpy(gUndo, undo.data(), gUndoLen);
  gFd.store(fd);
  if (gInstalled) return;
  UseAltStack();
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &sa, &gBefore[i]);
  gInstalled = true;
}

void Disarm() {
  gFd.store(-1);
  if (!gInstalled) return;
  for (size_t i = 0; i < kFatalSignals.size(); ++i) sigaction(kFatalSignals[i], &gBefore[i], nullptr);
  gInstalled = false;
  DropAltStack();
}

void RestoreNow() {
  const int fd = gFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  for (size_t done = 0; done < gUndoLen;) {
    const ssize_t n = write(fd, gUndo + done, gUndoLen - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (gHaveModes) tcsetattr(fd, TCSANOW, &gModes);
  errno = savedErrno;
}

}  // namespace kelpo::tty_restore

// SignalWatch over signalfd and a wake-up pipe.
#include "cmd/signal_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>

namespace kelpo::cmd {

namespace {

// The mask and the signalfd must use the same set: a signal blocked but not read would stay
// pending unnoticed.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

SignalWatch::SignalWatch() {
  sigset_t set = WatchedSignals();
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  sigFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  // If either descriptor can't be made, sigFd_ goes back to -1, which turns Start into a no-op.
  // The signals are unblocked again, since nothing would read them.
  if (sigFd_ < 0 || pipe2(wakeFds_, O_CLOEXEC) != 0) {
    if (sigFd_ >= 0) close(sigFd_);
    sigFd_ = -1;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

SignalWatch::~SignalWatch() {
  // The watcher must be joined before the descriptors it polls are closed.
  Stop();
  if (sigFd_ >= 0) close(sigFd_);
  for (int fd : wakeFds_) {
    if (fd >= 0) close(fd);
  }
}

void SignalWatch::Start(std::function<void()> onSignal) {
  if (sigFd_ < 0 || thread_.joinable()) return;
  thread_ = std::thread([this, onSignal = std::move(onSignal)] {
    pollfd fds[2] = {{sigFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      // Tested before the signal descriptor, so a stop request wins when both are ready.
      if (fds[1].revents != 0) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (read(sigFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          int signo = static_cast<int>(info.ssi_signo);
          // A second signal while the loop is still busy ends the process at once.
          if (received_.exchange(signo) != 0) Reraise(signo);
          if (onSignal) onSignal();
        }
      }
    }
  });
}

int SignalWatch::Stop() {
  if (thread_.joinable()) {
    // One byte in the pipe wakes the poll, which has no timeout. Once joined, later calls skip
    // this and just return the stored signal.
    char b = 0;
    (void)!write(wakeFds_[1], &b, 1);
    thread_.join();
  }
  return received_.load();
}

void SignalWatch::Reraise(int signo) {
  signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  // Reached only if raise returns; SIGTERM, 15, would then give status 143.
  std::_Exit(128 + signo);
}

}  // namespace kelpo::cmd

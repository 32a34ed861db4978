// SignalWatch: turns SIGTERM, SIGHUP and SIGINT into a call on an ordinary thread, so
// the loop can end and the terminal be restored before the process goes.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kelpo::cmd {

class SignalWatch {
 public:
  // Blocks the watched signals in the calling thread; threads started afterwards inherit
  // the mask, so the signals queue up for the watcher instead of killing the process.
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Starts the watcher thread; `onSignal` runs on it at the first signal. A second
  // signal ends the process at once by that signal.
  void Start(std::function<void()> onSignal);
  // Ends the watcher and returns the first signal received, or 0.
  int Stop();
  // Ends the process by `signo` with its default action (after the terminal is restored).
  [[noreturn]] static void Reraise(int signo);

 private:
  int sigFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::atomic<int> received_{0};
  std::thread thread_;
};

}  // namespace kelpo::cmd

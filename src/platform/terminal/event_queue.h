// EventQueue: the bounded, thread-safe queue of pending terminal events.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "platform/terminal/events.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

class EventQueue {
 public:
  explicit EventQueue(size_t capacity = kEventQueueCapacity) : capacity_(capacity) {}

  // Never blocks; fails when the queue is full or closed.
  Result<void> TryPush(TermEvent ev);
  // Non-blocking pop.
  std::optional<TermEvent> TryPop();
  // Blocks until an event arrives or the queue is closed (then empty).
  std::optional<TermEvent> WaitPop();
  // Waits at most `timeout` for an event.
  std::optional<TermEvent> WaitPopFor(std::chrono::milliseconds timeout);
  bool Full() const;
  size_t Size() const;
  size_t Capacity() const { return capacity_; }
  // After Close every pop yields nothing and every push fails.
  void Close();
  bool Closed() const;

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TermEvent> items_;
  bool closed_ = false;
};

}  // namespace kelpo

// InputQueue: the bounded event queue of a real terminal, with a side backlog so
// that events read from the terminal itself are never dropped.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "platform/terminal/events.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

class InputQueue {
 public:
  explicit InputQueue(size_t capacity = kEventQueueCapacity) : capacity_(capacity) {}

  // For any thread: never blocks; fails when the queue is full or closed.
  Result<void> Post(TermEvent ev);
  // For events read from the terminal (keys, resizes, signals): queued when there
  // is room, otherwise kept in the backlog until there is. Dropped only once closed.
  void PushInput(TermEvent ev);
  // The oldest pending event, or empty when there is none or the queue is closed.
  // Taking an event moves the oldest backlog entries into the freed room.
  std::optional<TermEvent> Take();
  // Whether a Ctrl-C key or a termination signal pushed as input is not yet taken.
  bool InterruptPending() const;
  // After Close nothing is taken and every post fails.
  void Close();
  bool Closed() const;
  size_t Queued() const;
  size_t Backlog() const;
  size_t Capacity() const { return capacity_; }

 private:
  struct Entry {
    TermEvent ev;
    bool interrupt = false;
  };

  void Refill();

  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<Entry> queue_;
  std::deque<Entry> backlog_;
  size_t interrupts_ = 0;
  bool closed_ = false;
};

}  // namespace kelpo

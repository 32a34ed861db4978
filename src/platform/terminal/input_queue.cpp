// InputQueue: bounded queue plus backlog, in arrival order.
#include "platform/terminal/input_queue.h"

namespace kelpo {

namespace {

// Testing the key code is enough, because the KeyEvent constructor has already turned a rune of
// 0x03 into KeyCtrlC.
bool IsInterrupt(const TermEvent& ev) {
  if (const auto* key = std::get_if<KeyEvent>(&ev)) return key->Key() == KeyCtrlC;
  return std::holds_alternative<SignalEvent>(ev);
}

}  // namespace

Result<void> InputQueue::Post(TermEvent ev) {
  std::lock_guard lock(mu_);
  if (closed_) return Fail("event queue closed");
  if (queue_.size() >= capacity_) return Fail("event queue full");
  // The flag stays false even for a Ctrl-C key: interrupts_ is not raised here, so Take must not
  // lower it for this entry.
  queue_.push_back(Entry{std::move(ev), false});
  return Ok();
}

void InputQueue::PushInput(TermEvent ev) {
  std::lock_guard lock(mu_);
  if (closed_) return;
  Entry entry{std::move(ev), false};
  entry.interrupt = IsInterrupt(entry.ev);
  if (entry.interrupt) ++interrupts_;
  // Room alone is not enough: while older input waits in the backlog, this event must line up
  // behind it.
  if (backlog_.empty() && queue_.size() < capacity_) {
    queue_.push_back(std::move(entry));
  } else {
    backlog_.push_back(std::move(entry));
  }
}

std::optional<TermEvent> InputQueue::Take() {
  std::lock_guard lock(mu_);
  if (closed_) return std::nullopt;
  Refill();
  if (queue_.empty()) return std::nullopt;
  Entry entry = std::move(queue_.front());
  queue_.pop_front();
  if (entry.interrupt) --interrupts_;
  // Refilling under the same lock keeps the rule that a non-empty backlog means a full queue, so
  // Post fails then and cannot overtake waiting input. With capacity 2, queue [a, b] and backlog
  // [c], taking a leaves [b, c].
  Refill();
  return std::move(entry.ev);
}

void InputQueue::Refill() {
  while (!backlog_.empty() && queue_.size() < capacity_) {
    queue_.push_back(std::move(backlog_.front()));
    backlog_.pop_front();
  }
}

bool InputQueue::InterruptPending() const {
  std::lock_guard lock(mu_);
  return !closed_ && interrupts_ > 0;
}

void InputQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  queue_.clear();
  backlog_.clear();
  interrupts_ = 0;
}

bool InputQueue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t InputQueue::Queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

size_t InputQueue::Backlog() const {
  std::lock_guard lock(mu_);
  return backlog_.size();
}

}  // namespace kelpo

/*
 * Hands terminal events between threads in arrival order through one deque guarded by a mutex. A
 * push appends at the back and wakes one waiter, and the waiting pops sleep on the condition
 * variable until an item or the closed flag appears. Closing is permanent: it discards what is
 * queued and wakes every waiter.
 */
#include "platform/terminal/event_queue.h"

namespace kelpo {

Result<void> EventQueue::TryPush(TermEvent ev) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return Fail("event queue closed");
    if (items_.size() >= capacity_) return Fail("event queue full");
    items_.push_back(std::move(ev));
  }
  // Notified after the lock is released, so the woken thread does not block at once on a mutex
  // still held here.
  cv_.notify_one();
  return Ok();
}

std::optional<TermEvent> EventQueue::TryPop() {
  std::lock_guard lock(mu_);
  if (closed_ || items_.empty()) return std::nullopt;
  TermEvent ev = std::move(items_.front());
  items_.pop_front();
  return ev;
}

std::optional<TermEvent> EventQueue::WaitPop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (closed_) return std::nullopt;
  TermEvent ev = std::move(items_.front());
  items_.pop_front();
  return ev;
}

std::optional<TermEvent> EventQueue::WaitPopFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
  // A timeout leaves the queue open but empty, so front() needs this second check, which WaitPop
  // can do without.
  if (closed_ || items_.empty()) return std::nullopt;
  TermEvent ev = std::move(items_.front());
  items_.pop_front();
  return ev;
}

bool EventQueue::Full() const {
  std::lock_guard lock(mu_);
  return items_.size() >= capacity_;
}

size_t EventQueue::Size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

void EventQueue::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
  }
  cv_.notify_all();
}

bool EventQueue::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace kelpo

// ViewHistory: the places behind and ahead, and their limits.
#include "app/view_history.h"

#include <algorithm>

namespace kelpo {

void ViewHistory::Push(ViewPlace left) {
  forward_.clear();
  back_.push_back(std::move(left));
  Trim();
}

// With A, B behind and C current, Back answers B and leaves A behind and C ahead.
std::optional<ViewPlace> ViewHistory::Back(ViewPlace current) {
  if (back_.empty()) return std::nullopt;
  ViewPlace to = std::move(back_.back());
  back_.pop_back();
  forward_.push_back(std::move(current));
  // The number of places is unchanged here, but `current` may bring in another snapshot and pass
  // that limit. `to` is already out of the lists, so it can't be dropped.
  Trim();
  return to;
}

std::optional<ViewPlace> ViewHistory::Forward(ViewPlace current) {
  if (forward_.empty()) return std::nullopt;
  ViewPlace to = std::move(forward_.back());
  forward_.pop_back();
  back_.push_back(std::move(current));
  Trim();
  return to;
}

size_t ViewHistory::SnapshotsHeld() const {
  std::vector<const RepoSnapshot*> held;
  for (const auto* list : {&back_, &forward_}) {
    for (const ViewPlace& p : *list) {
      // Distinct means a different pointer; places without a snapshot don't count.
      if (p.snapshot && std::find(held.begin(), held.end(), p.snapshot.get()) == held.end()) {
        held.push_back(p.snapshot.get());
      }
    }
  }
  return held.size();
}

void ViewHistory::Trim() {
  // The farthest places go first: the oldest behind, then the farthest ahead.
  auto dropFarthest = [this] {
    if (!back_.empty()) {
      // The nearest place is last in both lists, so the front is the farthest. Places can share a
      // snapshot, so several may go before one is released.
      back_.erase(back_.begin());
    } else if (!forward_.empty()) {
      forward_.erase(forward_.begin());
    }
  };
  while (back_.size() + forward_.size() > kMaxPlaces) dropFarthest();
  while (SnapshotsHeld() > kMaxSnapshots) dropFarthest();
}

}  // namespace kelpo

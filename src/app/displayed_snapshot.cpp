#include "app/displayed_snapshot.h"

#include <utility>

namespace kelpo {

void DisplayedSnapshot::Set(RepoSnapshot::Ptr pds, SnapshotChange change) {
  pending_.emplace_back(std::move(pds), std::move(change));
  if (notifying_) return;
  notifying_ = true;
  while (!pending_.empty()) {
    auto [next, what] = std::move(pending_.front());
    pending_.erase(pending_.begin());
    pds_ = std::move(next);
    // By index and by copy: a subscriber may subscribe another, moving the vector.
    for (size_t i = 0; i < subscribers_.size(); ++i) {
      const Subscriber tell = subscribers_[i];
      tell(what);
    }
  }
  notifying_ = false;
}

void DisplayedSnapshot::Subscribe(Subscriber subscriber) {
  subscribers_.push_back(std::move(subscriber));
}

}  // namespace kelpo

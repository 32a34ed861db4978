// DisplayedSnapshot: the repository snapshot the home screen shows, the one model its
// controllers share. Whoever puts a snapshot on display (a load, the follow) sets it here;
// every controller that draws from it subscribes and hears of each change once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/models/repo_snapshot.h"

namespace kelpo {

struct SnapshotChange {
  enum class Kind {
    Replaced,  // another repository (or another copy of one) is on display
    Advanced,  // the same account at a newer commit, shown in place
  };
  Kind kind = Kind::Replaced;
  std::string title;        // Replaced: what the listing is titled
  bool downloaded = false;  // Replaced by a fresh download: it may say what changed since
};

class DisplayedSnapshot {
 public:
  using Subscriber = std::function<void(const SnapshotChange&)>;

  // The snapshot on display; null before the first load.
  const RepoSnapshot::Ptr& Get() const { return pds_; }
  // Puts `pds` on display and tells every subscriber, in the order they subscribed; Get
  // answers the new snapshot while they are told. A Set made while subscribers are being told
  // is delivered to all of them once this round is over.
  void Set(RepoSnapshot::Ptr pds, SnapshotChange change);
  void Subscribe(Subscriber subscriber);

 private:
  RepoSnapshot::Ptr pds_;
  std::vector<Subscriber> subscribers_;
  std::vector<std::pair<RepoSnapshot::Ptr, SnapshotChange>> pending_;
  bool notifying_ = false;
};

}  // namespace kelpo

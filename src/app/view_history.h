// ViewHistory: where the home screen has been, for going back and forward as a web browser
// does. Each place names a view (the listing, a collection, the blobs, the commit, an
// identity, the changes, a block of the repository), the repository snapshot it showed and
// where its cursor, scroll and folds stood. Going to a new view cuts the forward list. The
// history keeps at most kMaxPlaces places, and its places hold at most kMaxSnapshots
// distinct repository snapshots; past either, the farthest places are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/models/repo_snapshot.h"

namespace kelpo {

struct ViewPlace {
  enum class Kind { Listing, Collection, Blobs, Commit, Identity, Changes, Block, Lexicon, Stats };
  Kind kind = Kind::Listing;
  // The repository on display; null only for an identity looked up before any load.
  RepoSnapshot::Ptr snapshot;
  std::string title;  // the listing's title for that repository
  // Which putting on display of a repository the place was seen in: a follow's newer commits
  // keep it, every load makes a new one.
  uint64_t generation = 0;
  std::string listingItem;     // the collection highlighted in the listing
  std::string listingFilter;   // the listing's kept filter
  std::string collection;      // Collection: the collection shown
  std::string item;            // Collection: the record key under the cursor
  int64_t cursor = 0;          // the list's cursor (a model index)
  int64_t top = 0;             // the list's first row shown
  bool recordFocused = false;  // the record pane had the keys
  int64_t recordTop = 0;       // the record pane's first line and column shown
  int64_t recordLeft = 0;
  int64_t recordCursor = 0;    // and its cursor's line
  // The containers folded in the record pane (their opening lines), kept for the document
  // of `recordLines` lines and `recordBytes` bytes only.
  std::vector<int64_t> recordFolds;
  int64_t recordLines = 0;
  size_t recordBytes = 0;
  std::string block;           // Block: the CID of the block shown
  // Identity: the heading and the lines of the answer shown. Lexicon: the NSID, and the
  // document's text and where it came from.
  std::string heading;
  std::vector<std::string> lines;
};

class ViewHistory {
 public:
  static constexpr size_t kMaxPlaces = 100;
  static constexpr size_t kMaxSnapshots = 4;

  // `left` is the place being left for a new view: it goes behind, the forward list is cut.
  void Push(ViewPlace left);
  // The place behind (ahead), `current` going ahead (behind) of it; nothing when there is none
  // (and `current` is then dropped).
  std::optional<ViewPlace> Back(ViewPlace current);
  std::optional<ViewPlace> Forward(ViewPlace current);
  // The place Back would answer; null when there is none.
  const ViewPlace* Behind() const { return back_.empty() ? nullptr : &back_.back(); }
  const ViewPlace* Ahead() const { return forward_.empty() ? nullptr : &forward_.back(); }
  size_t BackCount() const { return back_.size(); }
  size_t ForwardCount() const { return forward_.size(); }
  // How many distinct repositories the places hold.
  size_t SnapshotsHeld() const;

 private:
  void Trim();

  std::vector<ViewPlace> back_;     // the nearest last
  std::vector<ViewPlace> forward_;  // the nearest last
};

}  // namespace kelpo

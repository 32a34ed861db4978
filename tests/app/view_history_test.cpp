// ViewHistory: back and forward, the forward list cut by a new place, and the limits on
// places and on the repositories they hold.
#include "app/view_history.h"

#include <gtest/gtest.h>

namespace kelpo {
namespace {

ViewPlace At(const std::string& collection, RepoSnapshot::Ptr snapshot = nullptr) {
  ViewPlace p;
  p.kind = ViewPlace::Kind::Collection;
  p.collection = collection;
  p.snapshot = std::move(snapshot);
  return p;
}

TEST(ViewHistory, BackAndForwardWalkThePlacesAndANewPlaceCutsTheForwardList) {
  ViewHistory h;
  EXPECT_FALSE(h.Back(At("now")));
  EXPECT_FALSE(h.Forward(At("now")));
  h.Push(At("a"));
  h.Push(At("b"));
  auto back = h.Back(At("c"));  // at c
  ASSERT_TRUE(back);
  EXPECT_EQ(back->collection, "b");
  back = h.Back(At("b"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->collection, "a");
  EXPECT_FALSE(h.Behind());
  ASSERT_TRUE(h.Ahead());
  EXPECT_EQ(h.Ahead()->collection, "b");
  auto ahead = h.Forward(At("a"));
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->collection, "b");
  EXPECT_EQ(h.ForwardCount(), 1u);  // c
  h.Push(At("b"));                  // a new view from b
  EXPECT_EQ(h.ForwardCount(), 0u);
  EXPECT_EQ(h.BackCount(), 2u);
}

TEST(ViewHistory, TheFarthestPlacesGoPastTheLimits) {
  ViewHistory h;
  for (size_t i = 0; i < ViewHistory::kMaxPlaces + 5; ++i) h.Push(At(std::to_string(i)));
  EXPECT_EQ(h.BackCount(), ViewHistory::kMaxPlaces);
  auto back = h.Back(At("now"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->collection, std::to_string(ViewHistory::kMaxPlaces + 4));

  // Each load is another repository held: past the limit the oldest places go.
  ViewHistory repos;
  std::vector<RepoSnapshot::Ptr> held;
  for (size_t i = 0; i < ViewHistory::kMaxSnapshots + 2; ++i) {
    held.push_back(std::make_shared<RepoSnapshot>());
    repos.Push(At("first of " + std::to_string(i), held.back()));
    repos.Push(At("second of " + std::to_string(i), held.back()));
  }
  EXPECT_EQ(repos.SnapshotsHeld(), ViewHistory::kMaxSnapshots);
  EXPECT_EQ(repos.BackCount(), 2 * ViewHistory::kMaxSnapshots);
  // The snapshots let go are no longer kept alive by the history.
  EXPECT_EQ(held.front().use_count(), 1);
  EXPECT_GT(held.back().use_count(), 1);
}

}  // namespace
}  // namespace kelpo

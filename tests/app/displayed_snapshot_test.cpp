// The snapshot on display: every subscriber hears of each change once, in the order it
// subscribed, and reads the new snapshot while it is told, even when a subscriber sets another.
#include "app/displayed_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo {
namespace {

struct Heard {
  std::string who;
  const RepoSnapshot* shown;
  SnapshotChange::Kind kind;
  std::string title;
};

TEST(DisplayedSnapshot, EverySubscriberHearsEachChangeOnceInOrderWithTheNewSnapshot) {
  DisplayedSnapshot displayed;
  EXPECT_EQ(displayed.Get(), nullptr);
  std::vector<Heard> heard;
  for (const char* who : {"first", "second", "third"}) {
    displayed.Subscribe([&, who](const SnapshotChange& change) {
      heard.push_back({who, displayed.Get().get(), change.kind, change.title});
    });
  }
  auto one = std::make_shared<RepoSnapshot>();
  auto two = std::make_shared<RepoSnapshot>();
  displayed.Set(one, {SnapshotChange::Kind::Replaced, "one", true});
  displayed.Set(two, {SnapshotChange::Kind::Advanced, "", false});

  ASSERT_EQ(heard.size(), 6u);
  const char* order[] = {"first", "second", "third"};
  for (size_t i = 0; i < heard.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(heard[i].who, order[i % 3]);
    EXPECT_EQ(heard[i].shown, i < 3 ? one.get() : two.get());
    EXPECT_EQ(heard[i].kind, i < 3 ? SnapshotChange::Kind::Replaced : SnapshotChange::Kind::Advanced);
    EXPECT_EQ(heard[i].title, i < 3 ? "one" : "");
  }
  EXPECT_EQ(displayed.Get(), two);
}

TEST(DisplayedSnapshot, ASetWhileSubscribersAreToldReachesThemAllAfterTheRound) {
  DisplayedSnapshot displayed;
  auto one = std::make_shared<RepoSnapshot>();
  auto two = std::make_shared<RepoSnapshot>();
  std::vector<std::pair<std::string, const RepoSnapshot*>> heard;
  // The first subscriber answers the first snapshot with the second, and subscribes a
  // latecomer (which moves the subscribers while they are being told); the latecomer is told
  // from the round it joined.
  displayed.Subscribe([&](const SnapshotChange&) {
    heard.emplace_back("first", displayed.Get().get());
    if (displayed.Get() == one) {
      displayed.Set(two, {SnapshotChange::Kind::Advanced, "", false});
      displayed.Subscribe([&](const SnapshotChange&) { heard.emplace_back("late", displayed.Get().get()); });
    }
  });
  displayed.Subscribe([&](const SnapshotChange&) { heard.emplace_back("second", displayed.Get().get()); });
  displayed.Set(one, {SnapshotChange::Kind::Replaced, "one", false});

  const std::vector<std::pair<std::string, const RepoSnapshot*>> expected{
      {"first", one.get()},  {"second", one.get()}, {"late", one.get()},
      {"first", two.get()},  {"second", two.get()}, {"late", two.get()}};
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(displayed.Get(), two);
}

}  // namespace
}  // namespace kelpo

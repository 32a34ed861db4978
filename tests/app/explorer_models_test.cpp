// The explorer's key list holds the snapshot it was made from: a live commit applied after
// it was made leaves what it shows as it was.
#include "app/explorer_models.h"

#include <gtest/gtest.h>

#include "support/fake_network.h"
#include "support/time_zone.h"

namespace kelpo {
namespace {

// Reads a repository fixture into snapshots and checks what CollectionKeys shows for a collection.
// The first test builds a list, derives a second snapshot through a commit that deletes one post
// and edits another, and compares the old list with one made from the new snapshot. The second
// checks the note beside a key under two time zones.
TEST(CollectionKeysTest, AListKeepsShowingTheSnapshotItWasMadeFrom) {
  auto earlier = RepoSnapshot::FromFile(testing::FixtureRepoDir() + "/two-collections.car");
  ASSERT_TRUE(earlier) << earlier.error().message;
  CollectionKeys shown(*earlier, "app.bsky.feed.post");
  const std::string firstCid = shown.Detail(0);
  ASSERT_EQ(shown.Size(), 3);

  atproto::VerifiedCommit v;
  v.commit.did = (*earlier)->AccountDid().String();
  v.commit.rev = "3lbc2xyz3333a";
  v.blocks = std::make_shared<atproto::EventBlocks>();
  const std::string edited = R"({"text":"edited"})";
  auto cid = atproto::Cid::Sha256(0x71, std::span(reinterpret_cast<const uint8_t*>(edited.data()), edited.size()));
  v.ops = {atproto::RepoOp{}, atproto::RepoOp{}};
  // The delete shortens the new list and the update changes a CID, so either would show in the old
  // list if it followed the commit.
  v.ops[0].action = atproto::RepoOpAction::Delete;
  v.ops[0].path = "app.bsky.feed.post/3lbc2bbbbbb2a";
  v.ops[1].action = atproto::RepoOpAction::Update;
  v.ops[1].path = "app.bsky.feed.post/3lbc2aaaaaa2a";
  v.ops[1].cid = cid;
  auto next = (*earlier)->WithLiveCommit(v, {"", edited});
  ASSERT_TRUE(next) << next.error().message;

  EXPECT_EQ(shown.Size(), 3);
  EXPECT_EQ(shown.Item(1), "3lbc2bbbbbb2a");
  EXPECT_EQ(shown.Detail(0), firstCid);
  CollectionKeys now(*next, "app.bsky.feed.post");
  EXPECT_EQ(now.Size(), 2);
  EXPECT_EQ(now.Item(1), "3lbc2cccccc2a");
  EXPECT_EQ(now.Detail(0), ShortCid(cid.String()));
}

TEST(CollectionKeysTest, ATidKeyNotesItsTimeInTheLocalZoneAndAnyOtherKeyNothing) {
  auto pds = RepoSnapshot::FromFile(testing::FixtureRepoDir() + "/two-collections.car");
  ASSERT_TRUE(pds) << pds.error().message;
  CollectionKeys posts(*pds, "app.bsky.feed.post");
  ASSERT_EQ(posts.Item(0), "3lbc2aaaaaa2a");  // 2024-11-19 08:44:59.475142 UTC
  {
    testing::ScopedTimeZone utc("UTC");
    // Seconds are dropped, not rounded: 08:44:59 reads 08:44.
    EXPECT_EQ(posts.Note(0), "2024-11-19 08:44");
    EXPECT_EQ(posts.Note(1), "2024-11-19 08:45");  // 3lbc2bbbbbb2a
  }
  {
    // POSIX counts offsets west of UTC as positive, so this is ten hours behind and the note falls
    // on the day before. The list is the same one, so its notes follow the zone in force at the
    // call.
    testing::ScopedTimeZone honolulu("HST10");
    EXPECT_EQ(posts.Note(0), "2024-11-18 22:44");
  }
  CollectionKeys profile(*pds, "app.bsky.actor.profile");
  EXPECT_EQ(profile.Item(0), "self");
  EXPECT_EQ(profile.Note(0), "");
  EXPECT_FALSE(profile.Detail(0).empty());  // its CID as before
}

}  // namespace
}  // namespace kelpo

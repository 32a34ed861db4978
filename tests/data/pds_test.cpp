// Pds accessors: collection names in order and record keys per collection.
#include "data/models/pds.h"

#include <gtest/gtest.h>

namespace kelpo {
namespace {

// Fills the fields directly, without a repository file, so the accessors are tested on their own.
Pds TwoCollections() {
  Pds p;
  p.NSIDs = {*atproto::ParseNSID("app.bsky.actor.profile"),
             *atproto::ParseNSID("app.bsky.feed.post")};
  // The keys of this map are the same texts as the NSIDs above; the lookups depend on that match.
  p.nsidToRecordIds["app.bsky.actor.profile"] = {"self"};
  p.nsidToRecordIds["app.bsky.feed.post"] = {"3k2a", "3k2b", "3k2c"};
  return p;
}

TEST(PdsTest, NSIDStringListKeepsOrder) {
  EXPECT_EQ(TwoCollections().NSIDStringList(),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  EXPECT_TRUE(Pds{}.NSIDStringList().empty());
}

TEST(PdsTest, GetRecordIdsFor) {
  Pds p = TwoCollections();
  EXPECT_EQ(p.GetRecordIdsFor("app.bsky.feed.post"),
            (std::vector<std::string>{"3k2a", "3k2b", "3k2c"}));
  // The overload taking a parsed NSID must find the same entry as the text one.
  EXPECT_EQ(p.GetRecordIdsFor(*atproto::ParseNSID("app.bsky.actor.profile")),
            std::vector<std::string>{"self"});
  EXPECT_TRUE(p.GetRecordIdsFor("app.bsky.graph.follow").empty());
  // Lookup is by exact text, so other letter case finds nothing.
  EXPECT_TRUE(p.GetRecordIdsFor("APP.BSKY.FEED.POST").empty());
  EXPECT_TRUE(p.GetRecordIdsFor("").empty());
  // Lookups, whether they hit or miss, leave RecordIds empty.
  EXPECT_TRUE(p.RecordIds.empty());
}

}  // namespace
}  // namespace kelpo

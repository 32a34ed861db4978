// The blob index: both forms of a blob reference, first use order, one entry per CID with
// every record that uses it, and the details JSON.
#include "data/blob_index.h"

#include <gtest/gtest.h>

#include "data/models/pds_fetch.h"

namespace kelpo {
namespace {

const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";

// Two of the five candidates count. "a" is a full blob and "b" is the legacy pair of cid and
// mimeType, found below an array and an object. "c" has no ref, "d" has a third key beside the
// legacy pair, and "e" has a ref but another $type.
TEST(BlobIndexTest, FindsBlobsAndLegacyReferencesAnywhereInARecord) {
  const nlohmann::json record = nlohmann::json::parse(R"({
    "a": {"$type": "blob", "ref": {"$link": "bafkreione"}, "mimeType": "image/png", "size": 10},
    "b": [{"nested": {"cid": "bafkreitwo", "mimeType": "text/plain"}}],
    "c": {"$type": "blob", "mimeType": "image/png"},
    "d": {"cid": "bafkreinot", "mimeType": "x/y", "extra": 1},
    "e": {"$type": "app.bsky.embed", "ref": {"$link": "bafyreinotablob"}, "mimeType": "x/y"}
  })");
  const auto refs = FindBlobRefs(record);
  // This has to stop the test on a wrong count, because refs[0] and refs[1] are read without a
  // further check.
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].cid, "bafkreione");
  EXPECT_EQ(refs[0].mimeType, "image/png");
  EXPECT_EQ(refs[0].size, 10);
  EXPECT_EQ(refs[1].cid, "bafkreitwo");
  EXPECT_EQ(refs[1].mimeType, "text/plain");
  // The legacy form carries no size, so the field stays empty instead of becoming 0.
  EXPECT_FALSE(refs[1].size.has_value());
}

TEST(BlobIndexTest, CollectsEachCidOnceWithTheRecordsThatUseIt) {
  PdsFetchResult got = LoadPdsFromCar(kRepos + "/data-model.car");
  ASSERT_TRUE(got.status) << got.status.error().message;
  auto blobs = CollectBlobs(*got.pds);
  ASSERT_TRUE(blobs) << blobs.error().message;
  // The post's image and the kitchen sink's legacy reference name the same CID.
  ASSERT_EQ(blobs->size(), 1u);
  const BlobEntry& b = (*blobs)[0];
  EXPECT_EQ(b.cid, "bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm");
  EXPECT_EQ(b.mimeType, "image/jpeg");
  EXPECT_EQ(b.size, 12345);
  EXPECT_EQ(b.records, (std::vector<std::string>{"app.bsky.feed.post/3lbc2ddddddda",
                                                 "com.example.kitchen/sink"}));
  EXPECT_EQ(BlobDetailsJson(b, "did:plc:x"),
            R"({"cid":"bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm",)"
            R"("mimeType":"image/jpeg","size":12345,"records":)"
            R"(["at://did:plc:x/app.bsky.feed.post/3lbc2ddddddda",)"
            R"("at://did:plc:x/com.example.kitchen/sink"]})");

  // A repository without blobs gives a successful result holding an empty list, so callers can
  // tell it from a failure.
  PdsFetchResult none = LoadPdsFromCar(kRepos + "/two-collections.car");
  ASSERT_TRUE(none.status);
  auto empty = CollectBlobs(*none.pds);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace kelpo

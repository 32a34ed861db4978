// Repository blocks by CID: the commit, the tree's nodes with their summary line (keys rebuilt
// from the node alone, the layer their hash gives), and nothing for records, blocks the file
// does not hold and an empty snapshot.
#include "data/repository_block.h"

#include <gtest/gtest.h>

#include "atproto/repo/mst_key.h"
#include "atproto/repo/mst_node.h"
#include "data/models/pds_fetch.h"

namespace kelpo {
namespace {

// The tests load CAR fixtures into a snapshot, ask for blocks by CID and compare the answers with
// what they work out from the raw blocks. An answer has two levels: the outer one says whether the
// lookup failed, the inner one whether there is a block to show. A CID with nothing to show is a
// success with an empty inner value.
const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";

TEST(RepositoryBlock, TheCommitAndTheNodesOfTheTreeAreFoundByTheirCid) {
  PdsFetchResult got = LoadPdsFromCar(kRepos + "/deep-mst.car");
  ASSERT_TRUE(got.status) << got.status.error().message;
  // A reference into got, which therefore has to stay alive for the whole test.
  const RepoSnapshot& snapshot = *got.pds;
  const atproto::Repository& repository = snapshot.Repository();

  auto commit = RepositoryBlockWithCid(snapshot, repository.CommitCid());
  ASSERT_TRUE(commit && *commit);
  EXPECT_EQ((*commit)->kind, RepositoryBlock::Kind::Commit);
  EXPECT_EQ((*commit)->json, snapshot.CommitBlockJson().value());
  EXPECT_EQ((*commit)->summary, "rev " + repository.GetCommit().rev);
  EXPECT_EQ(BlockKindName((*commit)->kind), "commit");

  // The root: its first and last keys, rebuilt, and the layer the first one's hash gives.
  const atproto::Cid root = repository.GetCommit().data;
  auto node = RepositoryBlockWithCid(snapshot, root);
  ASSERT_TRUE(node && *node);
  EXPECT_EQ((*node)->kind, RepositoryBlock::Kind::MstNode);
  EXPECT_EQ(BlockKindName((*node)->kind), "MST node");
  EXPECT_NE((*node)->json.find("\"e\":["), std::string::npos) << (*node)->json;
  atproto::MstNodeView view;
  const auto bytes = repository.GetBlock(root);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(atproto::DecodeMstNode(*bytes, view));
  ASSERT_FALSE(view.entries.empty());
  std::string key, first;
  for (const auto& entry : view.entries) {
    // A node stores keys compressed: prefix counts the bytes shared with the key before, suffix
    // holds the rest. After coll/aa, an entry with prefix 6 and suffix b gives coll/ab. Entries
    // must be walked in order, since each key is built on the last.
    key = key.substr(0, entry.prefix) +
          std::string(reinterpret_cast<const char*>(entry.suffix.data()), entry.suffix.size());
    if (first.empty()) first = key;
  }
  const size_t n = view.entries.size();
  // A single entry is written with its key alone; more are written as a count and the range from
  // first to last key.
  EXPECT_EQ((*node)->summary, "layer " + std::to_string(atproto::MstKeyHeight(first)) + ", " +
                                  (n == 1 ? "1 entry: " + first
                                          : std::to_string(n) + " entries: " + first + " to " + key));
  // A root above layer 0 is what lets the steps below expect a subtree and subtract 1 from the
  // layer.
  EXPECT_GT(atproto::MstKeyHeight(first), 0);

  // A subtree of the root is a node a layer lower.
  std::span<const uint8_t> link = view.left;
  // Takes the leftmost link there is: the node's left one, else the first entry that has a
  // subtree. An empty span means no link.
  for (const auto& entry : view.entries) {
    if (link.empty()) link = entry.tree;
  }
  ASSERT_FALSE(link.empty());
  auto subtree = RepositoryBlockWithCid(snapshot, atproto::Cid::FromBytes(link).value());
  ASSERT_TRUE(subtree && *subtree);
  EXPECT_EQ((*subtree)->kind, RepositoryBlock::Kind::MstNode);
  // The comma and space end the number, so layer 1 can't be mistaken for layer 10.
  EXPECT_TRUE((*subtree)->summary.starts_with("layer " + std::to_string(atproto::MstKeyHeight(first) - 1) + ", "))
      << (*subtree)->summary;
}

TEST(RepositoryBlock, RecordsAbsentBlocksAndAnEmptySnapshotGiveNothing) {
  PdsFetchResult got = LoadPdsFromCar(kRepos + "/two-collections.car");
  ASSERT_TRUE(got.status) << got.status.error().message;
  const RepoSnapshot& snapshot = *got.pds;
  const std::string path = std::string(snapshot.Repository().KeyAt(0));
  const std::string_view nothing = "nothing";
  // The record is in the file but is neither commit nor node. The other two hash a text no block
  // holds, once per codec, so that both kinds of CID are tried.
  const struct {
    const char* what;
    atproto::Cid cid;
  } cases[] = {
      {"a record", snapshot.RecordCid(path).value()},
      {"a raw block not held",
       atproto::Cid::Sha256(atproto::kCodecRaw, {reinterpret_cast<const uint8_t*>(nothing.data()), nothing.size()})},
      {"a DAG-CBOR block not held",
       atproto::Cid::Sha256(atproto::kCodecDagCbor, {reinterpret_cast<const uint8_t*>(nothing.data()), nothing.size()})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = RepositoryBlockWithCid(snapshot, c.cid);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_FALSE(*found);
  }
  // The CID is one the loaded snapshot does hold, so the empty result is due to the empty
  // snapshot.
  auto empty = RepositoryBlockWithCid(RepoSnapshot(), snapshot.Repository().CommitCid());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
}

}  // namespace
}  // namespace kelpo

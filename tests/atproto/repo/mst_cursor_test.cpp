// The tree cursor: the load and the comparison meet a broken tree through the same checks and
// report it in the same words; a walk may skip subtrees unread; block sources stack.
#include "atproto/repo/mst_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/repo/block_source.h"
#include "atproto/repo/car.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_diff.h"
#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using namespace testing;  // NOLINT: the builder helpers

// Collects blocks for a tree built from the bottom up: a node names its children by CID, so they
// have to be added before it.
struct TreeBuilder {
  std::vector<Block> blocks;
  Cid Add(Bytes data) {
    blocks.push_back(MakeBlock(std::move(data)));
    return blocks.back().cid;
  }
  Cid Record(int n) { return Add(Map({{"$type", Text("com.example.t")}, {"n", Int(n)}})); }
  // Adds the commit to the same list, so the tree must be finished before this call and a second
  // call would add a second commit.
  Bytes CarFor(const Cid& data) {
    Cid commit = Add(CommitBlock("did:plc:kelpotest222222222222a", data));
    return Car(commit, blocks);
  }
};

// Faults the two walks used to check each in their own way; now one cursor checks them, so a
// broken tree reads the same whether a file is opened or compared with another.
TEST(MstCursor, LoadAndComparisonReportAFaultInTheSameWords) {
  struct Case {
    const char* what;
    std::function<Cid(TreeBuilder&)> build;
    std::string error;
  };
  // Node entries are given as key suffix, length of the prefix shared with the key before, right
  // subtree and record.
  const Case cases[] = {
      {"a right subtree below its entry's key",
       [](TreeBuilder& t) {
         Cid right = t.Add(MstNode(std::nullopt, {{"a/2", 0, {}, t.Record(1)}}));
         // The subtree to the right of "m/1" may hold only greater keys. Its node is in order by
         // itself, so the fault shows only when the walk carries the last key across nodes.
         return t.Add(MstNode(std::nullopt, {{"m/1", 0, right, t.Record(2)}}));
       },
       "MST keys out of order: \"a/2\" after \"m/1\""},
      {"an entry below the last key of the subtree before it",
       [](TreeBuilder& t) {
         // The second entry takes 2 bytes from "a/1" and adds "9", which gives "a/9" as the last
         // key of this subtree.
         Cid left = t.Add(MstNode(std::nullopt, {{"a/1", 0, {}, t.Record(1)}, {"9", 2, {}, t.Record(2)}}));
         // "a/5" is above the subtree's first key but below its last, so comparing with "a/1"
         // alone would miss it.
         return t.Add(MstNode(left, {{"a/5", 0, {}, t.Record(3)}}));
       },
       "MST keys out of order: \"a/5\" after \"a/9\""},
      {"a key with control bytes out of order",
       [](TreeBuilder& t) {
         // The raw control bytes must come out escaped in the message: the expected text has a
         // backslash and "x07", not the byte itself.
         return t.Add(MstNode(std::nullopt,
                              {{"b/\x1b[2J", 0, {}, t.Record(1)}, {"a/\x07", 0, {}, t.Record(2)}}));
       },
       "MST keys out of order: \"a/\\x07\" after \"b/\\x1b[2J\""},
      {"a repeated key in one node",
       [](TreeBuilder& t) {
         // Three bytes of "b/1" plus an empty suffix give "b/1" again. Keys must strictly
         // increase, so an equal key is refused like a smaller one.
         return t.Add(MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(1)}, {"", 3, {}, t.Record(2)}}));
       },
       "MST keys out of order: \"b/1\" after \"b/1\""},
      {"a node reached twice",
       [](TreeBuilder& t) {
         // The shared node is empty, so meeting it on both sides of "a/1" breaks no key order that
         // would be reported first.
         Cid shared = t.Add(MstNode(std::nullopt, {}));
         return t.Add(MstNode(shared, {{"a/1", 0, shared, t.Record(1)}}));
       },
       "is reached twice"},
      {"a first entry with a prefix",
       [](TreeBuilder& t) { return t.Add(MstNode(std::nullopt, {{"a/1", 2, {}, t.Record(1)}})); },
       "malformed MST node: first entry has prefix length 2"},
      {"an empty key",
       [](TreeBuilder& t) { return t.Add(MstNode(std::nullopt, {{"", 0, {}, t.Record(1)}})); },
       "malformed MST node: empty key"},
      {"a key too long",
       [](TreeBuilder& t) {
         return t.Add(MstNode(std::nullopt, {{std::string(kMaxMstKeyBytes + 1, 'k'), 0, {}, t.Record(1)}}));
       },
       "MST key too long"},
      {"too deep",
       [](TreeBuilder& t) {
         std::optional<Cid> next;
         // Each node holds nothing but a left link to the one before, giving a chain of 200 levels
         // with different CIDs. Neither the repeat check nor the key order can stop it before the
         // depth limit.
         for (int i = 0; i < 200; ++i) next = t.Add(MstNode(next, {}));
         return *next;
       },
       "MST deeper than 128 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TreeBuilder broken;
    const Bytes car = broken.CarFor(c.build(broken));
    auto loaded = LoadRepositoryFromCar(car);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find(c.error), std::string::npos) << loaded.error().message;

    TreeBuilder good;
    // The old side is a sound tree, so the comparison can fail only on the new one, which the
    // expected prefix names.
    const Bytes goodCar = good.CarFor(good.Add(MstNode(std::nullopt, {{"z/1", 0, {}, good.Record(9)}})));
    auto compared = DiffCars(goodCar, car);
    ASSERT_FALSE(compared);
    // Demands the whole message, not a part: the load's wording exactly, with only the side put
    // before it.
    EXPECT_EQ(compared.error().message, "new repository: " + loaded.error().message);
  }
}

TEST(MstCursor, SkippedSubtreesAreNeitherReadNorChecked) {
  TreeBuilder t;
  // The left subtree is broken (its block is absent); a walk that skips it never sees that.
  const Cid absent = CidOf(MstNode(std::nullopt, {{"a/1", 0, {}, t.Record(1)}}));
  const Cid right = t.Add(MstNode(std::nullopt, {{"q/1", 0, {}, t.Record(2)}}));
  // In key order the walk meets the absent left subtree, "m/1", the right subtree with "q/1", then
  // "z/1".
  const Cid root = t.Add(MstNode(absent, {{"m/1", 0, right, t.Record(3)}, {"z/1", 0, {}, t.Record(4)}}));
  const Bytes car = t.CarFor(root);
  auto index = CarIndex::Build(car);
  ASSERT_TRUE(index) << index.error().message;

  struct Walk {
    bool openLeft;
    std::vector<std::string> keys;
    std::string error;
  } walks[] = {
      {false, {"m/1", "q/1", "z/1"}, ""},
      {true, {}, "MST node block not found: " + absent.String()},
  };
  for (auto& w : walks) {
    SCOPED_TRACE(w.openLeft);
    MstCursor cursor(*index);
    ASSERT_TRUE(cursor.Start(root.Bytes()));
    std::vector<std::string> keys;
    std::string error;
    while (true) {
      // Peek does not move the cursor; Open or Skip must follow in each round, or the loop would
      // see the same item forever.
      auto item = cursor.Peek();
      if (!item) {
        error = item.error().message;
        break;
      }
      if (*item == MstCursor::Item::End) break;
      // The root's left subtree is the only left one in this tree, so openLeft decides about the
      // absent block alone and the right subtree is opened in both walks.
      if (*item == MstCursor::Item::Subtree && (!cursor.IsLeft() || w.openLeft)) {
        if (auto opened = cursor.Open(); !opened) {
          error = opened.error().message;
          break;
        }
        continue;
      }
      // The key has to be read before Skip moves the cursor off the entry.
      if (*item == MstCursor::Item::Entry) keys.emplace_back(cursor.Key());
      cursor.Skip();
    }
    EXPECT_EQ(keys, w.keys);
    EXPECT_EQ(error, w.error);
    if (w.error.empty()) {
      // The two are the root and the node with "q/1"; the skipped subtree does not count.
      EXPECT_EQ(cursor.NodesRead(), 2u);
    } else {
      // The left subtree precedes "m/1", so this walk fails before it has collected a key, which
      // is why its expected list is empty.
      EXPECT_EQ(cursor.Fault(), MstFault::kNodeMissing);
    }
  }
}

TEST(BlockSource, AnOverlayAnswersFromItsFrontFirst) {
  const Bytes oldNode = MstNode(std::nullopt, {});
  const Cid cid = CidOf(oldNode);
  const Cid other = CidOf(Map({{"x", Int(1)}}));
  BlockMapView::Map back{{cid, oldNode}, {other, Map({{"x", Int(1)}})}};
  // These bytes do not hash to the CID they are stored under. That makes it plain which map
  // answered, and shows that the overlay passes them on without comparing hashes.
  BlockMapView::Map front{{cid, Bytes{1, 2, 3}}};
  const BlockMapView frontView(front), backView(back);
  const BlockOverlay overlay(frontView, backView);
  ASSERT_TRUE(overlay.Find(cid));
  EXPECT_EQ(Bytes(overlay.Find(cid)->begin(), overlay.Find(cid)->end()), (Bytes{1, 2, 3}));
  EXPECT_TRUE(overlay.Find(other));
  EXPECT_FALSE(overlay.Find(CidOf(Bytes{9})));
  // Bytes that are no CID are simply not there.
  EXPECT_FALSE(overlay.FindBlock(std::span<const uint8_t>(Bytes{0xff, 0xff})));

  // A source made from an empty lookup function must answer that the block is absent, not try to
  // call the function.
  const BlockLookupSource none{BlockLookupFn{}};
  EXPECT_FALSE(none.Find(cid));
}

}  // namespace
}  // namespace kelpo::atproto

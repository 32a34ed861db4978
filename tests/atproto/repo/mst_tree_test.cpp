// The editable MST and the commit proof: key layers, the interop commit-proof vectors in
// both directions on partial trees, agreement with repositories the reference libraries
// wrote, independence from the order of edits, and the errors of a partial tree.
#include "atproto/repo/mst_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "atproto/repo/mst_key.h"
#include "atproto/repo/mst_proof.h"
#include "atproto/repo/repo.h"
#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using nlohmann::json;
using Blocks = std::unordered_map<Cid, std::vector<uint8_t>>;

json LoadInterop(const char* rel) {
  std::ifstream in(testing::InteropDir() / rel);
  if (!in) return nullptr;
  return json::parse(in);
}

MstBlockLookup LookupIn(const Blocks& blocks) {
  return [&blocks](const Cid& cid) -> std::optional<std::span<const uint8_t>> {
    auto it = blocks.find(cid);
    if (it == blocks.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  };
}

// The tree of `keys`, all with `value`, built from nothing; its blocks are kept in `blocks`.
Cid BuildTree(const std::vector<std::string>& keys, const Cid& value, Blocks* blocks = nullptr) {
  MstTree tree;
  for (const auto& k : keys) EXPECT_TRUE(tree.Put(k, value)) << k;
  auto root = tree.Root();
  EXPECT_TRUE(root) << root.error().message;
  if (blocks) blocks->insert(tree.NewBlocks().begin(), tree.NewBlocks().end());
  return *root;
}

TEST(MstKey, HeightsAndPrefixesOfTheInteropVectors) {
  json heights = LoadInterop("mst/key_heights.json");
  json prefixes = LoadInterop("mst/common_prefix.json");
  ASSERT_FALSE(heights.is_null() || prefixes.is_null())
      << testing::InteropMissing(testing::InteropDir() / "mst");
  for (const auto& c : heights) {
    EXPECT_EQ(MstKeyHeight(c["key"].get<std::string>()), c["height"].get<int>()) << c["key"];
  }
  for (const auto& c : prefixes) {
    EXPECT_EQ(MstCommonPrefix(c["left"].get<std::string>(), c["right"].get<std::string>()),
              c["len"].get<size_t>())
        << c;
  }
}

TEST(MstTree, EmptyTreeHasTheKnownRoot) {
  MstTree tree;
  EXPECT_EQ(tree.Root().value().String(),
            "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm");
  EXPECT_EQ(EmptyMstRoot(), tree.Root().value());
  EXPECT_FALSE(tree.Delete("a/b"));
  EXPECT_FALSE(tree.Get("a/b").value());
}

TEST(MstProof, InteropCommitProofsBothWays) {
  json cases = LoadInterop("firehose/commit-proof-fixtures.json");
  ASSERT_FALSE(cases.is_null()) << testing::InteropMissing(
      testing::InteropDir() / "firehose" / "commit-proof-fixtures.json");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["comment"].get<std::string>());
    Cid leaf = Cid::Parse(c["leafValue"].get<std::string>()).value();
    Blocks before;
    Cid rootBefore = BuildTree(c["keys"].get<std::vector<std::string>>(), leaf, &before);
    ASSERT_EQ(rootBefore.String(), c["rootBeforeCommit"].get<std::string>());

    std::vector<RepoOp> ops;
    for (const auto& k : c["adds"]) ops.push_back({RepoOpAction::Create, k, leaf, std::nullopt});
    for (const auto& k : c["dels"]) ops.push_back({RepoOpAction::Delete, k, std::nullopt, leaf});

    // Forward: the operations applied to the previous tree give the new root.
    MstTree forward(rootBefore, LookupIn(before));
    auto rootAfter = ApplyRepoOps(forward, ops);
    ASSERT_TRUE(rootAfter) << rootAfter.error().message;
    ASSERT_EQ(rootAfter->String(), c["rootAfterCommit"].get<std::string>());

    // The new nodes are what a commit event carries; with only the listed proof blocks
    // at hand, undoing the operations gives the previous root.
    Blocks proof;
    for (const auto& text : c["blocksInProof"]) {
      Cid cid = Cid::Parse(text.get<std::string>()).value();
      auto it = forward.NewBlocks().find(cid);
      auto old = before.find(cid);
      ASSERT_TRUE(it != forward.NewBlocks().end() || old != before.end()) << cid.String();
      proof.emplace(cid, it != forward.NewBlocks().end() ? it->second : old->second);
    }
    MstTree inverse(*rootAfter, LookupIn(proof));
    auto undone = InvertRepoOps(inverse, ops);
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(undone->String(), c["rootBeforeCommit"].get<std::string>());

    // The new root is also that of the new key set built from nothing.
    std::vector<std::string> after = c["keys"].get<std::vector<std::string>>();
    for (const auto& k : c["dels"]) std::erase(after, k.get<std::string>());
    for (const auto& k : c["adds"]) after.push_back(k);
    EXPECT_EQ(BuildTree(after, leaf).String(), c["rootAfterCommit"].get<std::string>());
  }
}

TEST(MstProof, ProofWithABlockMissingIsRefused) {
  json cases = LoadInterop("firehose/commit-proof-fixtures.json");
  ASSERT_FALSE(cases.is_null()) << testing::InteropMissing(
      testing::InteropDir() / "firehose" / "commit-proof-fixtures.json");
  const auto& c = cases[0];
  Cid leaf = Cid::Parse(c["leafValue"].get<std::string>()).value();
  Blocks after;
  std::vector<std::string> keys = c["keys"].get<std::vector<std::string>>();
  keys.push_back(c["adds"][0]);
  Cid root = BuildTree(keys, leaf, &after);
  // Only the root: undoing the create must read nodes below it.
  Blocks partial{{root, after.at(root)}};
  MstTree tree(root, LookupIn(partial));
  std::vector<RepoOp> ops{{RepoOpAction::Create, c["adds"][0], leaf, std::nullopt}};
  auto r = InvertRepoOps(tree, ops);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("missing MST block"), std::string::npos) << r.error().message;
}

TEST(MstProof, OperationsThatDoNotFitTheTreeAreRefused) {
  Cid a = testing::CidOf(testing::Text("a"), kCodecRaw);
  Cid b = testing::CidOf(testing::Text("b"), kCodecRaw);
  Blocks blocks;
  Cid root = BuildTree({"c/1", "c/2"}, a, &blocks);
  struct Case {
    RepoOp op;
    bool inverse;
    const char* message;
  } cases[] = {
      {{RepoOpAction::Create, "c/1", b, std::nullopt}, false, "create c/1: the record already exists"},
      {{RepoOpAction::Update, "c/3", b, a}, false, "update c/3: no such record"},
      {{RepoOpAction::Delete, "c/2", std::nullopt, b}, false, "delete c/2: prev is not the record held"},
      {{RepoOpAction::Update, "c/1", b, a}, true, "update c/1: the new tree does not hold it"},
      {{RepoOpAction::Delete, "c/1", std::nullopt, a}, true, "the deleted record is still there"},
      {{RepoOpAction::Update, "c/1", a, std::nullopt}, true, "update c/1: no prev to undo it with"},
  };
  for (const auto& c : cases) {
    MstTree tree(root, LookupIn(blocks));
    std::vector<RepoOp> ops{c.op};
    auto r = c.inverse ? InvertRepoOps(tree, ops) : ApplyRepoOps(tree, ops);
    ASSERT_FALSE(r) << c.message;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

TEST(MstTree, SameKeysGiveTheSameRootWhateverTheOrderOfEdits) {
  std::ifstream in(testing::InteropDir() / "mst" / "example_keys.txt");
  ASSERT_TRUE(in) << testing::InteropMissing(testing::InteropDir() / "mst" / "example_keys.txt");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) keys.push_back(line);
  Cid v1 = testing::CidOf(testing::Text("one"), kCodecRaw);
  Cid v2 = testing::CidOf(testing::Text("two"), kCodecRaw);
  std::vector<std::string> kept(keys.begin(), keys.begin() + keys.size() / 2);
  Cid expected = BuildTree(kept, v1);

  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(keys.begin(), keys.end(), rng);
    Blocks blocks;
    MstTree tree;
    // Everything in with a wrong value, then every value put right, then half taken out,
    // across stored blocks: the root is that of the kept half alone.
    for (const auto& k : keys) ASSERT_TRUE(tree.Put(k, v2));
    Cid mid = tree.Root().value();
    blocks = tree.NewBlocks();
    MstTree reread(mid, LookupIn(blocks));
    for (const auto& k : keys) ASSERT_TRUE(reread.Put(k, v1));
    for (const auto& k : keys) {
      if (std::find(kept.begin(), kept.end(), k) == kept.end()) {
        auto ok = reread.Delete(k);
        ASSERT_TRUE(ok) << k << ": " << ok.error().message;
      }
    }
    EXPECT_EQ(reread.Root().value(), expected) << "round " << round;
    for (const auto& k : kept) EXPECT_EQ(reread.Get(k).value(), v1) << k;
  }
  // Deleting every key brings back the empty tree.
  MstTree tree;
  for (const auto& k : keys) ASSERT_TRUE(tree.Put(k, v1));
  for (const auto& k : keys) ASSERT_TRUE(tree.Delete(k));
  EXPECT_EQ(tree.Root().value(), EmptyMstRoot());
}

TEST(MstTree, RebuildsTheRootsOfReferenceRepositories) {
  auto dir = std::filesystem::path(KELPO_SOURCE_DIR) / "tests" / "fixtures" / "repos";
  for (const char* name : {"deep-mst.car", "data-model.car", "empty.car"}) {
    SCOPED_TRACE(name);
    std::ifstream in(dir / name, std::ios::binary);
    ASSERT_TRUE(in);
    std::vector<uint8_t> car((std::istreambuf_iterator<char>(in)), {});
    auto repo = LoadRepositoryFromCar(std::move(car));
    ASSERT_TRUE(repo) << repo.error().message;
    MstTree tree;
    ASSERT_TRUE(repo->WalkMst([&](std::string_view path, const Cid& cid) { return tree.Put(path, cid); }));
    EXPECT_EQ(tree.Root().value(), repo->GetCommit().data);
    // Every node we wrote is byte for byte the one the reference wrote.
    for (const auto& [cid, bytes] : tree.NewBlocks()) {
      auto stored = repo->GetBlock(cid);
      ASSERT_TRUE(stored) << cid.String();
      EXPECT_TRUE(std::equal(stored->begin(), stored->end(), bytes.begin(), bytes.end()));
    }
    // Read back lazily through the repository's blocks, a key at a time.
    MstTree lazy(repo->GetCommit().data, [&](const Cid& cid) { return repo->GetBlock(cid); });
    ASSERT_TRUE(repo->WalkMst([&](std::string_view path, const Cid& cid) -> Result<void> {
      auto got = lazy.Get(path);
      if (!got || !*got || !(**got == cid)) return Fail(std::string(path));
      return Ok();
    }));
  }
}

TEST(MstTree, MalformedStoredNodesAreRefused) {
  using namespace testing;  // NOLINT: the builder helpers
  Cid v = CidOf(Text("v"), kCodecRaw);
  // "blue" lives on layer 1; "asdf" on layer 0. A root holding both mixes layers.
  Bytes mixed = MstNode(std::nullopt, {{"asdf", 0, std::nullopt, v}, {"blue", 0, std::nullopt, v}});
  Bytes unordered = MstNode(std::nullopt, {{"b/2", 0, std::nullopt, v}, {"b/1", 0, std::nullopt, v}});
  Bytes pointsDown = MstNode(CidOf(mixed), {});
  for (const Bytes* block : {&mixed, &unordered, &pointsDown}) {
    Blocks blocks{{CidOf(*block), *block}};
    MstTree tree(CidOf(*block), LookupIn(blocks));
    auto r = tree.Get("b/3");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("MST node"), std::string::npos) << r.error().message;
  }
  // A block that does not hash to its CID.
  Blocks forged{{CidOf(mixed), unordered}};
  MstTree tree(CidOf(mixed), LookupIn(forged));
  EXPECT_NE(tree.Get("x").error().message.find("hash mismatch"), std::string::npos);
}

}  // namespace
}  // namespace kelpo::atproto

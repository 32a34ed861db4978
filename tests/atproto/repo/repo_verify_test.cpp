// Repository verification: key layers and prefixes against the public MST vectors, the
// generated repositories signed with known keys and their tampered copies, hand-made
// trees of the shapes a valid tree never has, and the outcome's line and JSON.
#include "atproto/repo/repo_verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atproto/cbor_builder.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

using namespace testing;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::filesystem::path FixtureDir(const char* name) {
  return std::filesystem::path(KELPO_SOURCE_DIR) / "tests" / "fixtures" / name;
}

TEST(RepoVerify, KeyLayersAndCommonPrefixesMatchTheInteropVectors) {
  std::ifstream heights(InteropDir() / "mst" / "key_heights.json");
  std::ifstream prefixes(InteropDir() / "mst" / "common_prefix.json");
  ASSERT_TRUE(heights && prefixes) << InteropMissing(InteropDir() / "mst");
  auto heightCases = nlohmann::json::parse(heights);
  ASSERT_FALSE(heightCases.empty());
  for (const auto& c : heightCases) {
    EXPECT_EQ(KeyLayer(c["key"].get<std::string>()), c["height"].get<int>()) << c["key"];
  }
  auto prefixCases = nlohmann::json::parse(prefixes);
  ASSERT_FALSE(prefixCases.empty());
  for (const auto& c : prefixCases) {
    EXPECT_EQ(CommonPrefixLength(c["left"].get<std::string>(), c["right"].get<std::string>()),
              c["len"].get<size_t>())
        << c["left"] << " / " << c["right"];
  }
}

SigningKeySource KeyOf(const nlohmann::json& account) {
  const std::string form = account["keyForm"];
  const std::string didKey = account["key"];
  std::string multibase = account.contains("publicKeyMultibase")
                              ? account["publicKeyMultibase"].get<std::string>()
                              : didKey.substr(std::string("did:key:").size());
  auto key = ParseVerificationMethodKey(form, multibase);
  EXPECT_TRUE(key) << key.error().message;
  if (key) {
    EXPECT_EQ(key->DidKey(), didKey);
  }
  return {key ? std::optional(*key) : std::nullopt, key ? "" : key.error().message, false};
}

// Each good repository verifies; each tampered one fails and names what failed, and
// nothing else is reported as failed.
TEST(RepoVerify, GeneratedRepositoriesAndTheirTamperedCopies) {
  std::ifstream in(FixtureDir("trust") / "accounts.json");
  ASSERT_TRUE(in) << "accounts.json missing";
  auto accounts = nlohmann::json::parse(in);
  int checked = 0;
  for (const auto& a : accounts) {
    if (!a.contains("car")) continue;
    SCOPED_TRACE(a["name"].get<std::string>());
    auto repo = LoadRepositoryFromCar(ReadBytes(FixtureDir("trust") / a["car"].get<std::string>()));
    ASSERT_TRUE(repo) << repo.error().message;
    RepoVerification v = VerifyRepository(*repo, a["did"].get<std::string>(), KeyOf(a));
    const std::string expect = a["expect"];
    if (expect == "valid") {
      EXPECT_TRUE(v.Verified()) << v.Line();
      EXPECT_EQ(v.records, a["records"].get<size_t>());
      EXPECT_EQ(v.Line().rfind("signature valid (", 0), 0u) << v.Line();
    } else {
      EXPECT_FALSE(v.Verified());
      EXPECT_TRUE(v.Failed());
      EXPECT_NE(v.Line().find(expect), std::string::npos) << v.Line();
      // Only the tampered part fails.
      const bool sig = expect.starts_with("commit signature");
      const bool did = expect.starts_with("commit did");
      // A commit naming another account is signed with that account's key.
      EXPECT_EQ(v.signature == SignatureStatus::Invalid, sig || did) << v.Line();
      EXPECT_EQ(v.DidMatches(), !did) << v.Line();
      EXPECT_EQ(v.TreeValid(), sig || did) << v.Line();
    }
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

// Repositories the reference library built (deep trees included) have valid trees.
TEST(RepoVerify, ReferenceTreesAreValid) {
  for (const char* name : {"empty", "two-collections", "deep-mst", "unusual-rkeys", "data-model"}) {
    SCOPED_TRACE(name);
    auto repo = LoadRepositoryFromCar(ReadBytes(FixtureDir("repos") / (std::string(name) + ".car")));
    ASSERT_TRUE(repo) << repo.error().message;
    auto tree = VerifyTree(*repo);
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(tree->records, repo->RecordCount());
  }
}

// Keys with a known layer, found by hashing.
std::string KeyAtLayer(int layer, int skip = 0) {
  for (int i = 0;; ++i) {
    std::string key = "com.example.thing/k" + std::to_string(i);
    if (KeyLayer(key) == layer && skip-- == 0) return key;
  }
}

Result<Repository> RepoOf(const Bytes& root, std::vector<Block> blocks) {
  Bytes commit = CommitBlock("did:plc:kelpofixture22222222222a", CidOf(root));
  blocks.push_back(MakeBlock(root));
  blocks.push_back(MakeBlock(commit));
  return LoadRepositoryFromCar(Car(CidOf(commit), blocks));
}

TEST(RepoVerify, TreeShapesAValidTreeNeverHas) {
  const Block record = MakeBlock(Map({{"$type", Text("com.example.thing")}}));
  const std::string a = KeyAtLayer(0), b = KeyAtLayer(0, 1), high = KeyAtLayer(1);
  const Bytes emptyLeaf = MstNode(std::nullopt, {});
  const Bytes leafA = MstNode(std::nullopt, {{a, 0, std::nullopt, record.cid}});

  struct Case {
    const char* name;
    Bytes root;
    std::vector<Block> blocks;
    std::string error;  // empty: valid
  };
  std::vector<Case> cases;
  cases.push_back({"empty repository", emptyLeaf, {}, ""});
  cases.push_back({"entry-less root over a subtree", MstNode(CidOf(leafA), {}),
                   {MakeBlock(leafA), record}, "has no entries"});
  // A layer-1 root whose left subtree is an empty node.
  cases.push_back({"empty inner node", MstNode(CidOf(emptyLeaf), {{high, 0, std::nullopt, record.cid}}),
                   {MakeBlock(emptyLeaf), record}, "empty MST node"});
  const std::string lo = std::min(a, b), hi = std::max(a, b);
  const Bytes leafHi = MstNode(std::nullopt, {{hi, 0, std::nullopt, record.cid}});
  cases.push_back({"layer-0 node with a subtree",
                   MstNode(std::nullopt, {{lo, 0, CidOf(leafHi), record.cid}}),
                   {MakeBlock(leafHi), record}, "is at layer 0 and has a subtree"});
  // The second key stores a prefix length shorter than what it shares with the first.
  const size_t shared = CommonPrefixLength(a, b);
  cases.push_back({"prefix shorter than shared",
                   MstNode(std::nullopt, {{a, 0, std::nullopt, record.cid},
                                          {b.substr(shared - 1), shared - 1, std::nullopt, record.cid}}),
                   {record}, "gives prefix length"});
  cases.push_back({"record block missing", leafA, {}, "record block missing for \"" + a + "\""});
  // The right shape: a layer-1 key in the root, a layer-0 key in the subtree on its side.
  const Bytes twoLayers = a < high ? MstNode(CidOf(leafA), {{high, 0, std::nullopt, record.cid}})
                                   : MstNode(std::nullopt, {{high, 0, CidOf(leafA), record.cid}});
  cases.push_back({"two layers", twoLayers, {MakeBlock(leafA), record}, ""});
  // The same keys side by side in one node: one of them is at the wrong layer.
  const std::string first = std::min(a, high), second = std::max(a, high);
  const size_t common = CommonPrefixLength(first, second);
  const Bytes flat = MstNode(std::nullopt, {{first, 0, std::nullopt, record.cid},
                                            {second.substr(common), common, std::nullopt, record.cid}});
  cases.push_back({"two layers flattened", flat, {record}, "its hash gives layer"});

  ThreadPool pool(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto repo = RepoOf(c.root, c.blocks);
    ASSERT_TRUE(repo) << repo.error().message;
    auto tree = VerifyTree(*repo);
    auto threaded = VerifyTree(*repo, &pool);
    EXPECT_EQ(threaded.has_value(), tree.has_value());
    if (!tree && !threaded) {
      EXPECT_EQ(threaded.error().message, tree.error().message);
    }
    if (c.error.empty()) {
      EXPECT_TRUE(tree) << tree.error().message;
    } else {
      ASSERT_FALSE(tree);
      EXPECT_NE(tree.error().message.find(c.error), std::string::npos) << tree.error().message;
    }
  }
}

// The keys' layers and the record blocks are looked up on the pool in batches; the fault
// reported is still the first one the walk meets, whatever the thread count.
TEST(RepoVerify, ThreadedChecksGiveWhatOneThreadGives) {
  const Block record = MakeBlock(Map({{"$type", Text("com.example.thing")}}));
  const Cid absent = CidOf(Map({{"$type", Text("com.example.absent")}}));
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < 20000; ++i) {
    std::string key = "com.example.thing/k" + std::to_string(i);
    if (KeyLayer(key) == 0) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  // A key of layer 1 that sorts right after `key` (and so before the key after it).
  auto layerOneAfter = [](const std::string& key) {
    for (int i = 0;; ++i) {
      std::string next = key + "-" + std::to_string(i);
      if (KeyLayer(next) == 1) return next;
    }
  };
  struct Case {
    const char* name;
    std::map<size_t, char> faults;  // 'm': record block missing, 'l': a key of layer 1 there
    std::string error;              // a part of the error; empty: valid
  } cases[] = {
      {"valid", {}, ""},
      {"a missing block before a key at the wrong layer", {{17000, 'm'}, {18000, 'l'}},
       "record block missing for"},
      {"a key at the wrong layer before a missing block", {{3000, 'l'}, {17000, 'm'}},
       "its hash gives layer"},
  };
  ThreadPool one(1), three(3), many(8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tree = keys;
    for (const auto& [at, fault] : c.faults) {
      if (fault == 'l') tree[at] = layerOneAfter(tree[at - 1]);
    }
    std::vector<MstEntry> entries;
    std::string previous;
    for (size_t i = 0; i < tree.size(); ++i) {
      const size_t prefix = CommonPrefixLength(previous, tree[i]);
      const bool missing = c.faults.contains(i) && c.faults.at(i) == 'm';
      entries.push_back({tree[i].substr(prefix), prefix, std::nullopt, missing ? absent : record.cid});
      previous = tree[i];
    }
    auto repo = RepoOf(MstNode(std::nullopt, entries), {record});
    ASSERT_TRUE(repo) << repo.error().message;
    auto alone = VerifyTree(*repo);
    if (c.error.empty()) {
      ASSERT_TRUE(alone) << alone.error().message;
      EXPECT_EQ(alone->records, tree.size());
    } else {
      ASSERT_FALSE(alone);
      EXPECT_NE(alone.error().message.find(c.error), std::string::npos) << alone.error().message;
    }
    for (ThreadPool* pool : {&one, &three, &many}) {
      auto threaded = VerifyTree(*repo, pool);
      ASSERT_EQ(threaded.has_value(), alone.has_value()) << pool->Size() << " threads";
      if (!alone) {
        EXPECT_EQ(threaded.error().message, alone.error().message);
      }
    }
  }
}

TEST(RepoVerify, LineAndJsonSayWhatWasFound) {
  RepoVerification v;
  v.did = "did:plc:a";
  v.records = 4;
  v.blocks = 9;
  v.signature = SignatureStatus::NotChecked;
  v.offline = true;
  v.signatureDetail = "resolving DID did:plc:a: could not connect";
  EXPECT_EQ(v.Line(),
            "signature not checked (offline): resolving DID did:plc:a: could not connect; "
            "tree valid; 4 records, 9 blocks");
  EXPECT_FALSE(v.Verified());
  EXPECT_FALSE(v.Failed());

  v.expectedDid = "did:plc:b";
  v.signature = SignatureStatus::Valid;
  v.offline = false;
  v.signatureDetail.clear();
  v.key = "P-256 key did:key:zDnae";
  v.treeError = "empty MST node bafy";
  EXPECT_EQ(v.Line(),
            "commit did did:plc:a is not the account's (did:plc:b); signature valid "
            "(P-256 key did:key:zDnae); tree invalid: empty MST node bafy; 4 records, 9 blocks");
  EXPECT_EQ(v.Json().dump(),
            R"({"verified":false,"did":"did:plc:a","expectedDid":"did:plc:b","didMatches":false,)"
            R"("signature":{"status":"valid","key":"P-256 key did:key:zDnae"},)"
            R"("tree":{"valid":false,"error":"empty MST node bafy"},"records":4,"blocks":9})");
}

}  // namespace
}  // namespace kelpo::atproto

// Repositories from CAR files: the generated fixture repositories against what
// the reference libraries decoded, and hand-built trees for the MST checks.
#include "atproto/repo/repo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "atproto/encoding/data_model_json.h"
#include "atproto/cbor_builder.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

using namespace testing;  // NOLINT: the builder helpers

// Written into each commit that CarFor builds and compared again in the checks of Did() and of the
// commit's JSON.
const char* kDid = "did:plc:kelpotest222222222222a";

// An unreadable file gives empty bytes, which the fixture test reports as a missing fixture.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What the fixtures record: the walk in order, grouped by collection, and each record's JSON.
struct Unpacked {
  // Empty when the load and the whole walk succeeded. After a failed walk the other members hold
  // what was gathered before the fault.
  std::string error;
  std::string did;
  // The ordered JSON type keeps members as they were inserted, which the comparison of the dumped
  // commit depends on.
  nlohmann::ordered_json commit;
  // Starts as an array, not null, so a repository without records equals an expected `[]`.
  nlohmann::ordered_json collections = nlohmann::ordered_json::array();
  std::map<std::string, std::string> records;
};

// Loads the CAR, then walks the tree and looks up each record again by collection and rkey, so the
// walk and the lookup are tested against each other. Each failing step puts its own text before
// the cause, and the fixtures that expect an error are matched on that beginning.
Unpacked Unpack(const Bytes& car) {
  Unpacked out;
  auto repo = LoadRepositoryFromCar(car);
  if (!repo) {
    out.error = "error loading repo from car: " + repo.error().message;
    return out;
  }
  out.did = repo->Did();
  out.commit = repo->CommitJson();
  auto walk = repo->WalkMst([&](std::string_view path, const Cid&) -> Result<void> {
    auto slash = path.find('/');
    std::string collection(path.substr(0, slash)), rkey(path.substr(slash + 1));
    auto bytes = repo->GetRecordBytes(collection, rkey);
    if (!bytes)
      return Wrap("error getting record bytes (" + std::string(path) + ")", bytes.error());
    auto json = RecordToJson(*bytes);
    if (!json) return Wrap("error unmarshalling cbor (" + std::string(path) + ")", json.error());
    // Comparing with the last group is enough: in key order all paths that begin with the same
    // "collection/" are adjacent, so a collection never reappears after another has started.
    if (out.collections.empty() || out.collections.back()["nsid"] != collection) {
      out.collections.push_back({{"nsid", collection}, {"rkeys", nlohmann::ordered_json::array()}});
    }
    out.collections.back()["rkeys"].push_back(rkey);
    out.records[std::string(path)] = *json;
    return {};
  });
  if (!walk) out.error = walk.error().message;
  return out;
}

class RepoFixture : public ::testing::TestWithParam<std::string> {};

TEST_P(RepoFixture, UnpacksAsTheReferenceDid) {
  auto dir = std::filesystem::path(KELPO_SOURCE_DIR) / "tests" / "fixtures" / "repos";
  auto car = ReadFile(dir / (GetParam() + ".car"));
  std::ifstream in(dir / (GetParam() + ".expected.json"));
  ASSERT_TRUE(!car.empty() && in) << "fixture " << GetParam() << " missing in " << dir;
  auto expected = nlohmann::ordered_json::parse(in);
  Unpacked got = Unpack(car);
  if (expected.contains("error")) {
    // The fixture holds only the beginning of the message. The second check asks for more text
    // after it, so that an error which drops its cause does not pass.
    auto prefix = expected["error"].get<std::string>();
    EXPECT_TRUE(got.error.starts_with(prefix)) << "got \"" << got.error << "\"";
    EXPECT_GT(got.error.size(), prefix.size()) << "the cause is missing";
    return;
  }
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.did, expected["did"]);
  EXPECT_EQ(got.commit.dump(), expected["commit"].dump());  // member order included
  EXPECT_EQ(got.collections, expected["collections"]);
  // Equal sizes, together with each path being found in the expected file, make the two sets of
  // paths equal.
  ASSERT_EQ(got.records.size(), expected["records"].size());
  for (const auto& [path, json] : got.records) {
    // Must come before the lookup below: `operator[]` on this non-const JSON would insert a null
    // for an unknown path instead of failing.
    ASSERT_TRUE(expected["records"].contains(path)) << path;
    // The reference writes sorted members and blobs in their fixed order, as we do.
    EXPECT_EQ(json, expected["records"][path].dump()) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, RepoFixture,
                         ::testing::Values("empty", "two-collections", "unusual-rkeys",
                                           "data-model", "whole-float", "float", "bad-block-hash",
                                           "truncated", "deep-mst"));

// Gathers the blocks of a hand-made repository, children before the parents that link them. The
// codec and the commit version can be chosen so that tests can build links and commits the loader
// must refuse. CarFor adds the commit as the last block and names it as the root.
struct TreeBuilder {
  std::vector<Block> blocks;
  Cid Add(Bytes data, uint64_t codec = kCodecDagCbor) {
    blocks.push_back(MakeBlock(std::move(data), codec));
    return blocks.back().cid;
  }
  Cid Record(int n) { return Add(Map({{"$type", Text("com.example.t")}, {"n", Int(n)}})); }
  Bytes CarFor(const Cid& data, int64_t version = 3) {
    Cid commit = Add(CommitBlock(kDid, data, version));
    return Car(commit, blocks);
  }
};

// The keys in the order of the walk. A failed walk is recorded as a test failure, and the keys
// seen until then are still returned.
std::vector<std::string> Paths(const Repository& repo) {
  std::vector<std::string> out;
  auto r = repo.WalkMst([&](std::string_view path, const Cid&) -> Result<void> {
    out.emplace_back(path);
    return {};
  });
  EXPECT_TRUE(r);
  return out;
}

TEST(Repo, WalksAThreeNodeTreeInKeyOrderWithPrefixCompression) {
  TreeBuilder t;
  // An entry stores only what differs from the key before it: prefix length 6 keeps "a.b.c/" and
  // the suffix "2" completes "a.b.c/2".
  Cid left =
      t.Add(MstNode(std::nullopt, {{"a.b.c/1", 0, {}, t.Record(1)}, {"2", 6, {}, t.Record(2)}}));
  Cid right =
      t.Add(MstNode(std::nullopt, {{"c.d.e/1", 0, {}, t.Record(4)}, {"22", 6, {}, t.Record(5)}}));
  // The walk goes through the left subtree, then the root's own entry, then the subtree hanging
  // from that entry, so "b.b.b/1" comes between the keys of the two leaves.
  Cid root = t.Add(MstNode(left, {{"b.b.b/1", 0, right, t.Record(3)}}));
  auto repo = LoadRepositoryFromCar(t.CarFor(root));
  ASSERT_TRUE(repo) << repo.error().message;
  EXPECT_EQ(Paths(*repo),
            (std::vector<std::string>{"a.b.c/1", "a.b.c/2", "b.b.b/1", "c.d.e/1", "c.d.e/22"}));
  EXPECT_EQ(repo->RecordCount(), 5u);
  EXPECT_EQ(repo->Did(), kDid);

  auto record = repo->GetRecord("c.d.e/22");
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_EQ((*record)["n"], 5);
  EXPECT_EQ(repo->GetRecordJson("a.b.c/2").value_or("?"), R"({"$type":"com.example.t","n":2})");
  // Building record 3 again gives the same bytes and so the same CID. The extra block stays in the
  // builder, as the CAR was already written.
  EXPECT_EQ(repo->GetRecordCid("b.b.b/1").value_or(Cid{}), t.Record(3));
  auto missing = repo->GetRecordBytes("c.d.e", "3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "record not found: c.d.e/3");

  std::vector<std::string> seen;
  auto each = repo->ForEachRecord(
      [&](std::string_view path, const Cid&, std::string_view json) -> Result<void> {
        seen.push_back(std::string(path) + "=" + std::string(json));
        return {};
      });
  ASSERT_TRUE(each);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], R"(a.b.c/1={"$type":"com.example.t","n":1})");
}

TEST(Repo, WalkStopsAtTheFirstCallbackError) {
  TreeBuilder t;
  // The keys are "a/1", "a/2" and "a/3"; the later two take "a/" from the key before.
  Cid root = t.Add(
      MstNode(std::nullopt,
              {{"a/1", 0, {}, t.Record(1)}, {"2", 2, {}, t.Record(2)}, {"3", 2, {}, t.Record(3)}}));
  auto repo = LoadRepositoryFromCar(t.CarFor(root));
  ASSERT_TRUE(repo) << repo.error().message;
  int calls = 0;
  auto r = repo->WalkMst([&](std::string_view path, const Cid&) -> Result<void> {
    ++calls;
    if (path == "a/2") return Fail("stop here");
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "stop here");
  // The callback fails on its second call, so a count of 2 shows that "a/3" was never visited. The
  // error text comes back unchanged.
  EXPECT_EQ(calls, 2);
}

TEST(Repo, MissingRecordBlockFailsOnlyItsLookup) {
  TreeBuilder t;
  Cid absent = CidOf(Map({{"gone", Int(1)}}));
  Cid root = t.Add(MstNode(std::nullopt, {{"a/1", 0, {}, t.Record(1)}, {"2", 2, {}, absent}}));
  // Loading succeeds although a linked record is absent: the tree's nodes must all be there, but a
  // record block is asked for only when it is read.
  auto repo = LoadRepositoryFromCar(t.CarFor(root));
  ASSERT_TRUE(repo) << repo.error().message;
  EXPECT_EQ(Paths(*repo).size(), 2u);
  EXPECT_TRUE(repo->GetRecordBytes("a/1"));
  auto bytes = repo->GetRecordBytes("a/2");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "record block not found: " + absent.String());
  auto each = repo->ForEachRecord([](auto, auto&, auto) -> Result<void> { return {}; });
  ASSERT_FALSE(each);
  // ForEachRecord has to read every record, so it fails where WalkMst did not, and it puts the
  // path before the same cause.
  EXPECT_EQ(each.error().message, "a/2: record block not found: " + absent.String());
}

TEST(Repo, EmptyTree) {
  TreeBuilder t;
  Cid root = t.Add(MstNode(std::nullopt, {}));
  // Pins the encoding of the empty node: a change of a single byte in it would change this CID.
  EXPECT_EQ(root.String(), "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm");
  auto repo = LoadRepositoryFromCar(t.CarFor(root));
  ASSERT_TRUE(repo) << repo.error().message;
  EXPECT_EQ(repo->RecordCount(), 0u);
  EXPECT_TRUE(Paths(*repo).empty());
}

TEST(Repo, StructuralChecksOfTheTree) {
  struct Case {
    const char* what;
    std::function<Bytes(TreeBuilder&)> build;
    // Searched for anywhere in the message, as the full text can also hold CIDs or keys.
    const char* error;
  };
  const Case cases[] = {
      {"keys descending in a node",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(
             MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(1)}, {"a/1", 0, {}, t.Record(2)}})));
       },
       "MST keys out of order: \"a/1\" after \"b/1\""},
      {"repeated key",
       [](TreeBuilder& t) {
         // An empty suffix with prefix length 3 spells "b/1" a second time. Keys must rise
         // strictly, so equality is refused just like a descending key.
         return t.CarFor(
             t.Add(MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(1)}, {"", 3, {}, t.Record(2)}})));
       },
       "out of order"},
      {"left subtree above its parent's key",
       [](TreeBuilder& t) {
         // Everything in a left subtree must sort before the parent's first key, and "z/1" does
         // not come before "m/1". Each node is in order by itself, so the check has to span nodes.
         Cid left = t.Add(MstNode(std::nullopt, {{"z/1", 0, {}, t.Record(1)}}));
         return t.CarFor(t.Add(MstNode(left, {{"m/1", 0, {}, t.Record(2)}})));
       },
       "out of order"},
      {"prefix longer than the previous key",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(
             MstNode(std::nullopt, {{"a/1", 0, {}, t.Record(1)}, {"x", 9, {}, t.Record(2)}})));
       },
       "prefix length 9 longer than the previous key"},
      {"first entry with a prefix",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(MstNode(std::nullopt, {{"a/1", 2, {}, t.Record(1)}})));
       },
       "first entry has prefix length 2"},
      {"empty key",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(MstNode(std::nullopt, {{"", 0, {}, t.Record(1)}})));
       },
       "empty key"},
      {"node reached twice",
       [](TreeBuilder& t) {
         // The same node is linked both on the left and from the entry. It holds no keys, so the
         // order check has nothing to object to and the second visit itself must be noticed.
         Cid shared = t.Add(MstNode(std::nullopt, {}));
         return t.CarFor(t.Add(MstNode(shared, {{"a/1", 0, shared, t.Record(1)}})));
       },
       "is reached twice"},
      {"too deep",
       [](TreeBuilder& t) {
         // Each node holds nothing but a left link to the one before; the first, with no link, is
         // the bottom. The last one added is the root of a chain of 200 levels, past the limit of
         // 128.
         std::optional<Cid> next;
         for (int i = 0; i < 200; ++i) next = t.Add(MstNode(next, {}));
         return t.CarFor(*next);
       },
       "MST deeper than 128 levels"},
      {"missing node",
       [](TreeBuilder& t) {
         // "q/1" would sort correctly before "z/1", so the absent block is the only thing wrong.
         Cid absent = CidOf(MstNode(std::nullopt, {{"q/1", 0, {}, t.Record(9)}}));
         return t.CarFor(t.Add(MstNode(absent, {{"z/1", 0, {}, t.Record(1)}})));
       },
       "MST node block not found: "},
      {"node with an extra member",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(Map({{"e", Array({})}, {"l", Null()}, {"x", Null()}})));
       },
       "malformed MST node"},
      {"entry without t",
       [](TreeBuilder& t) {
         // Made by hand to leave out `t`. The member is required even where an entry has no
         // subtree.
         Bytes entry = Map({{"k", Blob({'a'})}, {"p", Uint(0)}, {"v", Link(t.Record(1))}});
         return t.CarFor(t.Add(Map({{"e", Array({entry})}, {"l", Null()}})));
       },
       "malformed MST node"},
      {"node that is not CBOR",
       [](TreeBuilder& t) {
         // The block's CID is computed from these same bytes, so the hash check passes and the
         // fault shows only when the node is decoded.
         return t.CarFor(t.Add(Bytes{0xff, 0x00}));
       },
       "malformed MST node"},
      {"raw subtree link",
       [](TreeBuilder& t) {
         // The block is present and matches its CID; it is the codec in the link that makes it
         // unacceptable as a subtree.
         Cid raw = t.Add(Bytes{1, 2}, kCodecRaw);
         return t.CarFor(t.Add(MstNode(raw, {})));
       },
       "is not dag-cbor"},
      {"commit version 1",
       [](TreeBuilder& t) { return t.CarFor(t.Add(MstNode(std::nullopt, {})), 1); },
       "unsupported repo version 1"},
      {"commit without data",
       [](TreeBuilder& t) {
         // CarFor would add a complete commit of its own, so this one is added directly and passed
         // to Car as the root.
         Cid commit = t.Add(Map({{"did", Text(kDid)}, {"version", Int(3)}}));
         return Car(commit, t.blocks);
       },
       "invalid commit: no data"},
      {"commit block absent",
       [](TreeBuilder& t) {
         // The commit's CID becomes the root of the CAR, but the block itself is not added to the
         // file.
         Cid node = t.Add(MstNode(std::nullopt, {}));
         return Car(CidOf(CommitBlock(kDid, node)), t.blocks);
       },
       "commit block not found: "},
      {"commit data link to a raw block",
       [](TreeBuilder& t) { return t.CarFor(t.Add(Bytes{1}, kCodecRaw)); },
       "data is not a dag-cbor link"},
  };
  for (const auto& c : cases) {
    // A fresh builder for each case, so that no block of an earlier case can fill a gap this one
    // needs.
    TreeBuilder t;
    auto repo = LoadRepositoryFromCar(c.build(t));
    ASSERT_FALSE(repo) << c.what;
    EXPECT_NE(repo.error().message.find(c.error), std::string::npos)
        << c.what << ": " << repo.error().message;
  }
}

TEST(Repo, CommitJsonMemberOrderAndOptionalMembers) {
  TreeBuilder t;
  Cid node = t.Add(MstNode(std::nullopt, {}));
  auto repo = LoadRepositoryFromCar(t.CarFor(node));
  ASSERT_TRUE(repo) << repo.error().message;
  std::string sig;  // 64 bytes of 0xab, padded base64
  // Three bytes of 0xab encode as "q6ur". 21 such groups cover 63 bytes, and the last byte gives
  // "qw==", 88 characters in all.
  for (int i = 0; i < 21; ++i) sig += "q6ur";
  sig += "qw==";
  EXPECT_EQ(repo->CommitJson().dump(),
            std::string(R"({"did":")") + kDid + R"(","version":3,"prev":null,"data":{"/":")" +
                node.String() + R"("},"sig":")" + sig + R"(","rev":"3lbc2xyz2222a"})");

  // This commit has a previous link but neither signature nor revision. `prev` is then written as
  // a link object, while the empty `sig` and `rev` are left out instead of appearing as empty
  // strings.
  Commit bare;
  bare.did = kDid;
  bare.version = 2;
  bare.data = node;
  bare.prev = node;
  EXPECT_EQ(CommitToJson(bare).dump(), std::string(R"({"did":")") + kDid +
                                           R"(","version":2,"prev":{"/":")" + node.String() +
                                           R"("},"data":{"/":")" + node.String() + R"("}})");
}

TEST(Repo, CommitWithUnknownMembersAndNoPrevDecodes) {
  Cid node = CidOf(MstNode(std::nullopt, {}));
  Bytes block = Map(
      {{"did", Text(kDid)}, {"version", Int(2)}, {"data", Link(node)}, {"extra", Array({Int(1)})}});
  auto commit = DecodeCommit(block);
  ASSERT_TRUE(commit) << commit.error().message;
  // Optional members that are absent leave their empty values, and the unknown "extra" member does
  // not make the decoding fail.
  EXPECT_FALSE(commit->prev);
  EXPECT_TRUE(commit->sig.empty());
  EXPECT_EQ(commit->rev, "");
  // DAG-CBOR sorts map keys by length first, so "did" has to come before "version". The same kind
  // of members in this order are refused.
  Bytes badOrder = Map({{"version", Int(2)}, {"did", Text(kDid)}, {"data", Link(node)}}, true);
  EXPECT_FALSE(DecodeCommit(badOrder));
}

}  // namespace
}  // namespace kelpo::atproto

namespace kelpo::atproto {
namespace {

// A flat tree of `count` records under "c.o/<n>", zero-padded so that keys sort by number;
// `bad` maps record numbers to a fault: 'f' an undecodable (float) record, 'm' a missing block.
Bytes FlatRepository(int count, const std::map<int, char>& bad) {
  TreeBuilder t;
  std::vector<MstEntry> entries;
  std::string previous;
  for (int n = 0; n < count; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "c.o/%06d", n);
    Cid value;
    auto fault = bad.find(n);
    if (fault == bad.end()) {
      value = t.Record(n);
    } else if (fault->second == 'f') {
      // The block is stored under its proper CID, so the repository loads, and the fault appears
      // only when the record is turned into JSON.
      value = t.Add(Bytes{0xa1, 0x61, 'n', 0xfb, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0});
    } else {
      // The entry links a block that is never added, so it too passes the load and fails on
      // reading.
      value = CidOf(Map({{"gone", Int(n)}}));
    }
    std::string k = key;
    // Counts the bytes shared with the key before. From "c.o/000009" to "c.o/000010" that is 8,
    // leaving the suffix "10". For the first key `previous` is empty and the length is 0, as a
    // node's first entry requires.
    size_t prefix = 0;
    while (prefix < previous.size() && prefix < k.size() && previous[prefix] == k[prefix]) ++prefix;
    entries.push_back({k.substr(prefix), static_cast<uint64_t>(prefix), {}, value});
    previous = k;
  }
  Cid root = t.Add(MstNode(std::nullopt, entries));
  return t.CarFor(root);
}

// Turns a whole walk, its error included, into one string, so that runs with different pools can
// be compared by equality. A null pool gives the single-threaded walk.
std::string WalkText(const Repository& repo, ThreadPool* pool, size_t* progressCalls = nullptr,
                     bool checkOnly = false) {
  std::string out;
  RecordWalk walk;
  walk.pool = pool;
  walk.checkOnly = checkOnly;
  walk.progress = [&](size_t) {
    if (progressCalls) ++*progressCalls;
  };
  auto r = repo.ForEachRecord(
      [&](std::string_view path, const Cid& cid, std::string_view json) -> Result<void> {
        out.append(path).append(" ").append(cid.String()).append(" ").append(json).append("\n");
        return {};
      },
      walk);
  // The error is added without a newline, which is how the threaded test tells it from the record
  // lines.
  if (!r) out += "error: " + r.error().message;
  return out;
}

TEST(Repo, ThreadedLoadAndWalkGiveWhatOneThreadGives) {
  struct Case {
    const char* name;
    int count;
    std::map<int, char> bad;
  } cases[] = {
      {"all good", 20000, {}},
      {"two undecodable records: the first in key order is reported", 20000, {{17000, 'f'}, {1500, 'f'}}},
      {"a missing block after an undecodable record", 20000, {{3000, 'f'}, {19000, 'm'}}},
      {"a missing block first", 20000, {{2, 'm'}, {19999, 'f'}}},
  };
  ThreadPool one(1), three(3), many(8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes car = FlatRepository(c.count, c.bad);
    auto alone = LoadRepositoryFromCar(car);
    ASSERT_TRUE(alone) << alone.error().message;
    const std::string expected = WalkText(*alone, nullptr);
    if (!c.bad.empty()) {
      // The map is sorted by record number, so its first element is the fault that comes first in
      // key order, whatever order the case lists them in. For 17000 and 1500 the error must name
      // "c.o/001500".
      const int first = c.bad.begin()->first;
      char key[32];
      std::snprintf(key, sizeof key, "c.o/%06d", first);
      EXPECT_NE(expected.find("error: " + std::string(key) + ": "), std::string::npos)
          << expected.substr(expected.size() - 200);
    }
    for (ThreadPool* pool : {&one, &three, &many}) {
      auto shared = std::make_shared<const Bytes>(car);
      auto repo = LoadRepositoryFromCar(shared, *shared, pool);
      ASSERT_TRUE(repo) << repo.error().message;
      size_t progressCalls = 0;
      EXPECT_EQ(WalkText(*repo, pool, &progressCalls), expected) << pool->Size() << " threads";
      if (c.bad.empty()) {
        EXPECT_GE(progressCalls, 1u);
      }
      // Checking without text meets the same records and the same fault.
      std::string checked = WalkText(*repo, pool, nullptr, true);
      // Derives the text of a check-only walk from the full one. Each "path cid json" line is cut
      // at its second space and keeps the trailing space, because WalkText still writes its
      // separators around an empty JSON text.
      std::string lines;
      for (size_t at = 0; at < expected.size();) {
        size_t end = expected.find('\n', at);
        // Only the error line lacks a newline, so it is copied whole and ends the loop.
        if (end == std::string::npos) {
          lines += expected.substr(at);
          break;
        }
        const std::string line = expected.substr(at, end - at);
        lines += line.substr(0, line.find(' ', line.find(' ') + 1)) + " \n";  // path cid, no text
        at = end + 1;
      }
      EXPECT_EQ(checked, lines) << pool->Size() << " threads";
    }
  }
}

// A file larger than the index's window (8 MiB) is read a window at a time: every byte is
// handed back once it is checked, in file order, and the first fault in the file is still
// the one reported.
TEST(Repo, BlockChecksAcrossWindowsReportTheFirstFaultAndReleaseWhatTheyRead) {
  std::vector<Block> blocks;
  const std::string pad(256 * 1024, 'p');
  // 80 blocks of a little over 256 KiB make about 20 MiB, so the file spans three windows of 8
  // MiB.
  for (int i = 0; i < 80; ++i) blocks.push_back(MakeBlock(Map({{"i", Int(i)}, {"pad", Text(pad)}})));
  const Bytes good = Car(blocks[0].cid, blocks);
  ASSERT_GT(good.size(), size_t{16} << 20);
  std::vector<Block> late = blocks;
  // Changes the data but not the CID stored with it, so the block no longer matches its hash while
  // every offset in the file stays the same. Block 75 starts near 18.75 MiB, beyond the second
  // window.
  late[75].data.back() ^= 1;  // in the last window
  const Bytes lateBad = Car(blocks[0].cid, late);
  Bytes badThenCut = lateBad;  // the bad hash comes before the cut, windows before it
  badThenCut.resize(badThenCut.size() - 3);
  Bytes cutOnly = good;
  cutOnly.resize(cutOnly.size() - 3);

  ThreadPool pool(4);
  // The cast gives both list elements the same type, without which the loop's list could not be
  // deduced.
  for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
    std::vector<std::pair<size_t, size_t>> released;
    auto index = CarIndex::Build(good, p, [&](std::span<const uint8_t> range) {
      // Offsets can be taken from `good.data()` because the callback is given ranges of the
      // caller's own buffer.
      released.emplace_back(range.data() - good.data(), range.size());
    });
    ASSERT_TRUE(index) << index.error().message;
    EXPECT_EQ(index->BlockCount(), blocks.size());
    ASSERT_GE(released.size(), 3u);
    // Consecutive ranges from the first section to the end of the file.
    for (size_t i = 1; i < released.size(); ++i) {
      // Each range starts where the previous one ended: no gap, no overlap and no change of order,
      // with threads or without.
      EXPECT_EQ(released[i].first, released[i - 1].first + released[i - 1].second);
    }
    EXPECT_EQ(released.back().first + released.back().second, good.size());
    EXPECT_EQ(index->Find(blocks[79].cid)->size(), blocks[79].data.size());

    EXPECT_EQ(CarIndex::Build(lateBad, p).error().message,
              "block hash mismatch for " + blocks[75].cid.String());
    EXPECT_EQ(CarIndex::Build(badThenCut, p).error().message,
              "block hash mismatch for " + blocks[75].cid.String());
    EXPECT_TRUE(CarIndex::Build(cutOnly, p).error().message.starts_with("truncated CAR"));
  }
}

TEST(Repo, ThreadedBlockChecksReportTheFirstFaultInFileOrder) {
  std::vector<Block> blocks;
  for (int i = 0; i < 6000; ++i) blocks.push_back(MakeBlock(Map({{"i", Int(i)}})));
  std::vector<Block> twoBad = blocks;
  // Two blocks are damaged and block 700 must be the one reported, even if another thread meets
  // block 5000 sooner.
  twoBad[5000].data.back() ^= 1;
  twoBad[700].data.back() ^= 1;
  Bytes badHashes = Car(blocks[0].cid, twoBad);
  // A bad hash before a truncation is what a single pass meets first.
  std::vector<Block> oneBad = blocks;
  oneBad[10].data.back() ^= 1;
  Bytes hashThenCut = Car(blocks[0].cid, oneBad);
  hashThenCut.resize(hashThenCut.size() - 3);
  Bytes cutOnly = Car(blocks[0].cid, blocks);
  cutOnly.resize(cutOnly.size() - 3);

  ThreadPool pool(6);
  for (const Bytes* car : {&badHashes, &hashThenCut, &cutOnly}) {
    auto alone = CarIndex::Build(*car);
    auto threaded = CarIndex::Build(*car, &pool);
    ASSERT_FALSE(alone);
    ASSERT_FALSE(threaded);
    EXPECT_EQ(threaded.error().message, alone.error().message);
  }
  // The loop only shows that both builds agree. These checks also fix which fault it must be, so
  // the two cannot pass by being wrong in the same way.
  EXPECT_EQ(CarIndex::Build(badHashes, &pool).error().message,
            "block hash mismatch for " + blocks[700].cid.String());
  EXPECT_EQ(CarIndex::Build(hashThenCut, &pool).error().message,
            "block hash mismatch for " + blocks[10].cid.String());
  EXPECT_TRUE(CarIndex::Build(cutOnly, &pool).error().message.starts_with("truncated CAR"));
}

}  // namespace
}  // namespace kelpo::atproto

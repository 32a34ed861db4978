// Comparing two repositories: pairs made by the reference libraries, with the changes worked
// out from their record sets, and hand-built trees for the checks on a broken side.
#include "atproto/repo/repo_diff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using namespace testing;  // NOLINT: the builder helpers

std::filesystem::path DiffFixtureDir() {
  return std::filesystem::path(KELPO_SOURCE_DIR) / "tests" / "fixtures" / "diffs";
}

Bytes ReadFile(const std::filesystem::path& path) {
  // Opened in binary so that the bytes reach the decoder unchanged. A file that cannot be opened
  // gives an empty result, not an error, so callers check for emptiness themselves.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Pair {
  Bytes before, after;
  nlohmann::json expected;
};

// Reads the three files that share a base name: `.old.car`, `.new.car` and `.expected.json`. A
// missing CAR comes back as empty bytes, while a missing expected file makes the JSON parser
// throw.
Pair LoadPair(const std::string& name) {
  Pair p{ReadFile(DiffFixtureDir() / (name + ".old.car")),
         ReadFile(DiffFixtureDir() / (name + ".new.car")), nullptr};
  std::ifstream in(DiffFixtureDir() / (name + ".expected.json"));
  p.expected = nlohmann::json::parse(in);
  return p;
}

// An absent CID and a JSON null both become the text "null", so a created or deleted record
// compares with the expected file as plain strings.
std::string CidOrNull(const std::optional<Cid>& cid) { return cid ? cid->String() : "null"; }
std::string TextOrNull(const nlohmann::json& j) { return j.is_null() ? "null" : j.get<std::string>(); }

// The record's JSON as the diff itself kept it: null for a side that has no version, and a
// "<missing>" marker, besides the failed expectation, when the diff cannot give the record.
// Parsing it first makes the comparison independent of member order and spacing.
nlohmann::json KeptJson(const RepoDiff& diff, const std::optional<Cid>& cid) {
  if (!cid) return nullptr;
  auto text = diff.RecordJson(*cid);
  EXPECT_TRUE(text) << text.error().message;
  return text ? nlohmann::json::parse(*text) : nlohmann::json("<missing>");
}

// The changes the expected file lists, compared one by one, with both versions' JSON.
void ExpectChanges(const RepoDiff& diff, const nlohmann::json& changes, bool reversed) {
  // The loop indexes `diff.changes` by the length of the expected list, so a difference in size
  // has to end the helper here. An ASSERT returns from this function only; the calling test goes
  // on.
  ASSERT_EQ(diff.changes.size(), changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& want = changes[i];
    // Matching by position checks the order as well: the diff has to list its changes in the order
    // of the expected file, in either direction.
    const RecordChange& got = diff.changes[i];
    SCOPED_TRACE(want["path"].get<std::string>());
    std::string kind = want["change"];
    // Swapping the sides turns a creation into a deletion and the reverse, while an update stays
    // an update with its two versions exchanged. A record created with oldCid null is thus
    // expected, reversed, as deleted with newCid null.
    if (reversed && kind != "updated") kind = kind == "created" ? "deleted" : "created";
    EXPECT_EQ(got.path, want["path"]);
    EXPECT_EQ(ChangeKindName(got.kind), kind);
    EXPECT_EQ(CidOrNull(got.oldCid), TextOrNull(want[reversed ? "newCid" : "oldCid"]));
    EXPECT_EQ(CidOrNull(got.newCid), TextOrNull(want[reversed ? "oldCid" : "newCid"]));
    EXPECT_EQ(KeptJson(diff, got.oldCid), want[reversed ? "new" : "old"]);
    EXPECT_EQ(KeptJson(diff, got.newCid), want[reversed ? "old" : "new"]);
  }
}

// The parameter is the base name that LoadPair turns into the three file names.
class DiffFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(DiffFixture, FindsTheChangesOfTheRecordSetsBothWays) {
  Pair p = LoadPair(GetParam());
  // Since ReadFile gives empty bytes for an absent file, this tells a missing fixture apart from a
  // diff that fails.
  ASSERT_FALSE(p.before.empty());
  ASSERT_FALSE(p.after.empty());

  auto diff = DiffCars(p.before, p.after);
  ASSERT_TRUE(diff) << diff.error().message;
  EXPECT_EQ(diff->before.did, p.expected["did"]);
  EXPECT_EQ(diff->after.did, p.expected["did"]);
  EXPECT_EQ(diff->before.rev, p.expected["old"]["rev"]);
  EXPECT_EQ(diff->after.rev, p.expected["new"]["rev"]);
  EXPECT_EQ(diff->before.commit.String(), p.expected["old"]["commit"]);
  EXPECT_EQ(diff->after.commit.String(), p.expected["new"]["commit"]);
  EXPECT_EQ(diff->before.data.String(), p.expected["old"]["data"]);
  EXPECT_EQ(diff->after.data.String(), p.expected["new"]["data"]);
  ExpectChanges(*diff, p.expected["changes"], false);

  // With the arguments swapped the same expected list still serves, because ExpectChanges
  // exchanges the old and new members as it reads them.
  auto back = DiffCars(p.after, p.before);
  ASSERT_TRUE(back) << back.error().message;
  ExpectChanges(*back, p.expected["changes"], true);

  // Each side against itself: nothing changed and no node read.
  for (const Bytes* car : {&p.before, &p.after}) {
    auto same = DiffCars(*car, *car);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_TRUE(same->changes.empty());
    EXPECT_EQ(same->nodesRead, 0u);
  }
}

// Every name here needs its `.old.car`, `.new.car` and `.expected.json` in the diffs directory.
INSTANTIATE_TEST_SUITE_P(Generated, DiffFixture,
                         ::testing::Values("mixed", "deep-change", "identical", "tree-grows",
                                           "scattered", "from-empty"));

TEST(RepoDiff, RevisionsGiveTheirDates) {
  Pair p = LoadPair("mixed");
  auto diff = DiffCars(p.before, p.after);
  ASSERT_TRUE(diff) << diff.error().message;
  // 3lbc2xyz2222a is 2024-11-19T08:58:17.20576Z; 3lbh3yvxl2222 2024-11-21T09:00:00Z.
  ASSERT_TRUE(diff->before.time && diff->after.time);
  using namespace std::chrono;
  EXPECT_EQ(*diff->before.time, sys_days(year{2024} / 11 / 19) + 8h + 58min + 17205760us);
  EXPECT_EQ(*diff->after.time, sys_days(year{2024} / 11 / 21) + 9h);

  // In a revision the character 2 stands for the digit zero, so thirteen of them are zero
  // microseconds, the epoch itself. Text that is no revision gives no time at all, which callers
  // can tell from the epoch.
  EXPECT_EQ(RevisionTime("2222222222222"), std::chrono::system_clock::time_point{});
  EXPECT_FALSE(RevisionTime(""));
  EXPECT_FALSE(RevisionTime("not-a-tid"));
}

TEST(RepoDiff, CountsPerCollectionInKeyOrder) {
  Pair p = LoadPair("mixed");
  auto diff = DiffCars(p.before, p.after);
  ASSERT_TRUE(diff) << diff.error().message;
  EXPECT_EQ(diff->Count(ChangeKind::Created), 2u);
  EXPECT_EQ(diff->Count(ChangeKind::Updated), 2u);
  EXPECT_EQ(diff->Count(ChangeKind::Deleted), 3u);
  std::vector<std::string> got;
  for (const auto& c : diff->ByCollection()) {
    // Each collection becomes one string, "nsid created/updated/deleted", so a single vector
    // comparison checks the counts and the order together.
    got.push_back(c.nsid + " " + std::to_string(c.created) + "/" + std::to_string(c.updated) + "/" +
                  std::to_string(c.deleted));
  }
  // The columns add up to the totals above: 1+1 created, 1+1 updated and 1+1+1 deleted.
  EXPECT_EQ(got, (std::vector<std::string>{"app.bsky.actor.profile 0/1/0", "app.bsky.feed.like 0/0/1",
                                           "app.bsky.feed.post 1/1/1", "app.bsky.graph.block 1/0/0",
                                           "app.bsky.graph.follow 0/0/1"}));
  EXPECT_EQ(diff->changes.front().Collection(), "app.bsky.actor.profile");
  EXPECT_EQ(diff->changes.front().Rkey(), "self");
}

// The whole point of the walk: a change deep in a large tree reads a path of nodes on each
// side, not the tree.
TEST(RepoDiff, ReadsOnlyThePathsToTheChange) {
  Pair p = LoadPair("deep-change");
  auto empty = LoadPair("from-empty");
  // Compared with an empty tree, all 2000 records are new and every node of the large tree has to
  // be read, which gives its size in nodes.
  auto full = DiffCars(empty.before, p.after);
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_EQ(full->changes.size(), 2000u);
  const size_t treeNodes = full->nodesRead - 1;  // less the empty tree's one node

  auto diff = DiffCars(p.before, p.after);
  ASSERT_TRUE(diff) << diff.error().message;
  ASSERT_EQ(diff->changes.size(), 1u);
  // Depth is about log4(2000) < 6 levels; both sides together read no more than two paths.
  EXPECT_LE(diff->nodesRead, 12u) << "of " << treeNodes << " nodes per tree";
  // Keeps the bound of 12 meaningful: it shows that subtrees were skipped only if the tree has far
  // more nodes than that.
  EXPECT_GT(treeNodes, 100u);

  // A new top level: the old root is met again one level down, beside the new key, and only
  // the path to that key is read (4 nodes; opening both roots at once would read 10).
  Pair grows = LoadPair("tree-grows");
  auto grown = DiffCars(grows.before, grows.after);
  ASSERT_TRUE(grown) << grown.error().message;
  // The limit lies between the 4 reads of the intended walk and the 10 of opening both roots
  // together, so the latter would fail here.
  EXPECT_LE(grown->nodesRead, 6u);
}

// Collects blocks and hands back their CIDs, so a tree is built from the bottom up: records, then
// the nodes that link them, then the commit. CarFor appends the commit to the same vector and
// makes it the CAR's root, so it comes last and is called once per builder.
struct TreeBuilder {
  std::vector<Block> blocks;
  Cid Add(Bytes data) {
    blocks.push_back(MakeBlock(std::move(data)));
    return blocks.back().cid;
  }
  Cid Record(int n) { return Add(Map({{"$type", Text("com.example.t")}, {"n", Int(n)}})); }
  Bytes CarFor(const Cid& data) {
    Cid commit = Add(CommitBlock("did:plc:kelpotest222222222222a", data));
    return Car(commit, blocks);
  }
};

TEST(RepoDiff, RecordBlockAbsentFromTheFileIsListedWithoutItsJson) {
  TreeBuilder old;
  Cid oldRoot = old.Add(MstNode(std::nullopt, {{"a/1", 0, {}, old.Record(1)}}));
  TreeBuilder now;
  // Only the CID is computed and the block is never added, so the new tree links a record its file
  // does not hold. The change is still found, because the two CIDs under "a/1" differ.
  Cid absent = CidOf(Map({{"gone", Int(1)}}));
  Cid newRoot = now.Add(MstNode(std::nullopt, {{"a/1", 0, {}, absent}}));
  auto diff = DiffCars(old.CarFor(oldRoot), now.CarFor(newRoot));
  ASSERT_TRUE(diff) << diff.error().message;
  ASSERT_EQ(diff->changes.size(), 1u);
  EXPECT_EQ(diff->changes[0].kind, ChangeKind::Updated);
  EXPECT_TRUE(diff->RecordJson(*diff->changes[0].oldCid));
  auto json = diff->RecordJson(absent);
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error().message, "record block not kept: " + absent.String());
}

TEST(RepoDiff, BrokenSideIsNamedInTheError) {
  Pair good = LoadPair("mixed");
  Bytes truncated(good.after.begin(), good.after.begin() + good.after.size() / 2);

  struct Case {
    const char* name;
    std::function<Bytes(TreeBuilder&)> build;  // the new side; the old one is a good tree
    std::string error;                         // the start of the message
  };
  const std::vector<Case> cases = {
      {"missing node",
       [](TreeBuilder& t) {
         // Only the CID of this node is used, so the parent's left link leads nowhere. Its key
         // "b/1" sorts before "c/1", so the absent block is the only fault.
         Cid lost = CidOf(MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(3)}}));
         return t.CarFor(t.Add(MstNode(lost, {{"c/1", 0, {}, t.Record(2)}})));
       },
       "new repository: MST node block not found: "},
      {"keys out of order",
       [](TreeBuilder& t) {
         return t.CarFor(t.Add(
             MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(1)}, {"a/1", 0, {}, t.Record(2)}})));
       },
       "new repository: MST keys out of order: \"a/1\" after \"b/1\""},
      {"prefix too long",
       [](TreeBuilder& t) {
         // The second entry claims 9 bytes of the previous key, but "b/1" has only 3.
         return t.CarFor(t.Add(
             MstNode(std::nullopt, {{"b/1", 0, {}, t.Record(1)}, {"2", 9, {}, t.Record(2)}})));
       },
       "new repository: malformed MST node: prefix length 9 longer than the previous key"},
      {"not a node",
       [](TreeBuilder& t) { return t.CarFor(t.Add(Map({{"x", Int(1)}}))); },
       "new repository: malformed MST node "},
      {"truncated file", [&](TreeBuilder&) { return truncated; }, "new repository: truncated CAR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeBuilder old;
    Bytes oldCar = old.CarFor(old.Add(MstNode(std::nullopt, {{"a/1", 0, {}, old.Record(9)}})));
    TreeBuilder now;
    Bytes newCar = c.build(now);
    auto diff = DiffCars(oldCar, newCar);
    ASSERT_FALSE(diff);
    // Only the start is compared, since some messages go on with details such as a CID.
    EXPECT_EQ(diff.error().message.substr(0, c.error.size()), c.error) << diff.error().message;
    // The same file as the old side names the old side.
    auto back = DiffCars(newCar, oldCar);
    // With the arguments swapped the fault is on the old side, and `rfind` at position 0 tests
    // that the message begins with that side's name.
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message.rfind("old repository: ", 0), 0u) << back.error().message;
  }
}

TEST(RepoDiff, RepositoriesAlreadyLoadedCompareTheSame) {
  Pair p = LoadPair("scattered");
  // Loading first and then calling DiffRepositories has to give the same list that DiffCars gives
  // for this pair in the fixture test.
  auto before = LoadRepositoryFromCar(p.before);
  auto after = LoadRepositoryFromCar(p.after);
  ASSERT_TRUE(before && after);
  auto diff = DiffRepositories(*before, *after);
  ASSERT_TRUE(diff) << diff.error().message;
  ExpectChanges(*diff, p.expected["changes"], false);
}

}  // namespace
}  // namespace kelpo::atproto

// `kelpo diff` as a process: the changes between two fixture files on standard output, as one
// JSON document or one change per line, and clear errors with a failing status otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atproto/cbor_builder.h"
#include "atproto/repo/mst_key.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

// For example, Pair("mixed", "old") names mixed.old.car in the diffs fixtures; the two sides of a
// pair differ in that middle part alone.
std::string Pair(const std::string& name, const char* side) {
  return std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + name + "." + side + ".car";
}

// The parser throws on an empty or unreadable stream, so a missing expectation fails the test
// instead of comparing as null.
nlohmann::json Expected(const std::string& name) {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + name +
                   ".expected.json");
  return nlohmann::json::parse(in);
}

class DiffCommandTest : public kelpo::testing::ProgramTest {
 protected:
  // What `kelpo dump` says of a file it refuses: its error line without "Error: ".
  std::string DumpError(const std::string& file) {
    RunResult dump = RunProgram(KELPO_BINARY, {"dump", file});
    EXPECT_EQ(dump.status, 1) << dump.out;
    const size_t at = dump.err.rfind("Error: ");
    EXPECT_NE(at, std::string::npos) << dump.err;
    return at == std::string::npos ? "" : dump.err.substr(at + std::string("Error: ").size());
  }

  RunResult Diff(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"diff"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(KELPO_BINARY, all);
  }
};

// The expected change objects with the members the command adds to each.
nlohmann::json ExpectedChanges(const nlohmann::json& expected) {
  // Created as an array, so that an expectation without changes is [] and not null.
  nlohmann::json out = nlohmann::json::array();
  // A copy is taken on purpose: the members added below must not end up in the expectation itself.
  for (auto change : expected["changes"]) {
    // The path is split at its first slash: "app.bsky.feed.post/abc" gives the collection
    // "app.bsky.feed.post" and the rkey "abc".
    const std::string path = change["path"];
    change["collection"] = path.substr(0, path.find('/'));
    change["rkey"] = path.substr(path.find('/') + 1);
    out.push_back(change);
  }
  return out;
}

TEST_F(DiffCommandTest, PrintsTheChangesAsOneDocument) {
  RunResult r = Diff({Pair("mixed", "old"), Pair("mixed", "new")});
  ASSERT_EQ(r.status, 0) << r.err;
  // back() on an empty string is undefined, so an empty output has to end the test here.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  auto doc = nlohmann::json::parse(r.out);
  auto want = Expected("mixed");
  EXPECT_EQ(doc["did"], want["did"]);
  for (const char* side : {"old", "new"}) {
    for (const char* member : {"rev", "commit", "data"}) {
      EXPECT_EQ(doc[side][member], want[side][member]) << side << "." << member;
    }
  }
  // The times are compared with literals, apart from the members taken from the expectation file
  // above.
  EXPECT_EQ(doc["old"]["time"], "2024-11-19T08:58:17.205760Z");
  EXPECT_EQ(doc["new"]["time"], "2024-11-21T09:00:00Z");
  // Two created, two updated and three deleted records make seven changes in all.
  EXPECT_EQ(doc["summary"], nlohmann::json::parse(R"({"created":2,"updated":2,"deleted":3})"));
  // The counts are per collection, so this entry covers one record of each kind out of those
  // seven. Member order does not matter to nlohmann::json, but the entry's place in the list does.
  EXPECT_EQ(doc["collections"][2], nlohmann::json::parse(
                                       R"({"nsid":"app.bsky.feed.post","created":1,"updated":1,
                                           "deleted":1})"));
  EXPECT_EQ(doc["collections"].size(), 5u);
  // Arrays compare element by element, so the order of the changes is checked along with their
  // content.
  EXPECT_EQ(doc["changes"], ExpectedChanges(want));
}

TEST_F(DiffCommandTest, JsonlPrintsOneChangePerLine) {
  RunResult r = Diff({"--jsonl", Pair("scattered", "old"), Pair("scattered", "new")});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json lines = nlohmann::json::array();
  std::istringstream in(r.out);
  // Parsing line by line throws if a change is spread over several lines or two share one.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  EXPECT_EQ(lines, ExpectedChanges(Expected("scattered")));
  EXPECT_EQ(r.out.back(), '\n');

  // No change: nothing on the lines, an empty list in the document.
  RunResult same = Diff({"--jsonl", Pair("identical", "old"), Pair("identical", "new")});
  // Status 0 stands for a completed comparison, with or without changes, unlike the diff tool,
  // which exits 1 when files differ.
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
  RunResult doc = Diff({Pair("identical", "old"), Pair("identical", "new")});
  ASSERT_EQ(doc.status, 0) << doc.err;
  EXPECT_EQ(nlohmann::json::parse(doc.out)["changes"], nlohmann::json::array());
}

// The cases go from the argument count through the paths to the content of the files. The last one
// pairs two readable repositories of different accounts. A content error names the side, old or
// new, so each side is broken once while the other is good.
TEST_F(DiffCommandTest, FailuresSayWhatIsWrongAndPrintNothing) {
  const std::string missing = (root / "nowhere.car").string();
  const std::string folder = root.string();
  const std::string good = Pair("mixed", "new");
  const struct {
    std::vector<std::string> args;
    // Searched for anywhere in standard error, so text around it does not matter.
    std::string error;  // a part of standard error
  } cases[] = {
      {{good}, "files"},
      {{missing, good}, "no such file: " + missing},
      {{good, folder}, "not a regular file: " + folder},
      {{FixtureRepoDir() + "/truncated.car", good}, "Error: old repository: truncated CAR"},
      {{good, FixtureRepoDir() + "/bad-block-hash.car"},
       "Error: new repository: block hash mismatch"},
      {{FixtureRepoDir() + "/two-collections.car", good},
       "Error: the files hold different accounts: did:plc:kelpofixture22222222222a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RunResult r = Diff(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}


// Small repositories of one account written by hand: a layer-0 tree (one node) of `records`,
// path -> record block, in key order; the block of the record `leftOut` is not in the file.
std::string WriteRepository(const fs::path& path,
                            const std::vector<std::pair<std::string, atproto::testing::Bytes>>& records,
                            const std::string& leftOut = "") {
  using namespace atproto::testing;  // NOLINT: the builder helpers
  std::vector<Block> blocks;
  std::vector<MstEntry> entries;
  std::string previous;
  for (const auto& [key, record] : records) {
    blocks.push_back(MakeBlock(record));
    if (key == leftOut) blocks.pop_back();
    const atproto::Cid value = atproto::testing::CidOf(record);
    size_t shared = 0;
    while (shared < previous.size() && shared < key.size() && previous[shared] == key[shared]) ++shared;
    entries.push_back({key.substr(shared), shared, std::nullopt, value});
    previous = key;
  }
  blocks.push_back(MakeBlock(MstNode(std::nullopt, entries)));
  blocks.push_back(MakeBlock(CommitBlock("did:plc:kelpotest222222222222a", blocks.back().cid)));
  const Bytes car = Car(blocks.back().cid, blocks);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(car.data()),
                                              static_cast<std::streamsize>(car.size()));
  return path.string();
}

// Record keys of one collection that live on layer 0, so that one node holds them all.
std::vector<std::string> LayerZeroKeys(size_t count) {
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < count; ++i) {
    std::string key = "com.example.thing/3lbc2aaaa" + std::to_string(100 + i);
    if (atproto::MstKeyHeight(key) == 0) keys.push_back(key);
  }
  return keys;
}

// A record `dump` refuses is refused by `diff` too, on either side and whatever the change:
// exit 1, nothing on standard output, and the words `dump` uses, after the side's name.
TEST_F(DiffCommandTest, RecordsThatDumpRefusesAreRefused) {
  using namespace atproto::testing;  // NOLINT: the builder helpers
  const auto thing = [](int n) { return Map({{"$type", Text("com.example.thing")}, {"n", Int(n)}}); };
  Bytes deep = Map({{"$type", Text("com.example.thing")}});
  {
    Bytes nested = Int(1);
    for (int i = 0; i < 10000; ++i) nested = Cat({Head(4, 1), nested});
    deep = Map({{"$type", Text("com.example.thing")}, {"n", nested}});
  }
  const struct {
    const char* what;
    Bytes record;
  } bad[] = {
      {"not a map", Array({Text("com.example.thing")})},
      {"nested 10,000 deep", deep},
      {"a duplicate key", Map({{"n", Int(1)}, {"n", Int(2)}, {"$type", Text("com.example.thing")}}, true)},
      // Shorter keys come first in DAG-CBOR.
      {"keys out of order", Map({{"$type", Text("com.example.thing")}, {"n", Int(1)}}, true)},
      {"a bytes length bomb",
       Cat({Head(5, 2), Text("$type"), Text("com.example.thing"), Text("b"), Head(2, uint64_t{1} << 62)})},
  };
  const std::vector<std::string> keys = LayerZeroKeys(3);
  const std::string good =
      WriteRepository(root / "good.car", {{keys[0], thing(0)}, {keys[1], thing(1)}, {keys[2], thing(2)}});
  ASSERT_EQ(Diff({good, good}).status, 0);

  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    const std::string updated =
        WriteRepository(root / "updated.car", {{keys[0], thing(0)}, {keys[1], b.record}, {keys[2], thing(2)}});
    const std::string created = WriteRepository(
        root / "created.car", {{keys[0], thing(0)}, {keys[1], thing(1)}, {keys[2], thing(2)},
                               {"com.example.thing/zzzz", b.record}});
    for (const std::string& broken : {updated, created}) {
      const std::string message = DumpError(broken);
      EXPECT_NE(message.find("error unmarshalling cbor (com.example.thing/"), std::string::npos) << message;

      RunResult forward = Diff({good, broken});
      EXPECT_EQ(forward.status, 1);
      EXPECT_EQ(forward.out, "");
      EXPECT_EQ(forward.err, "Error: new repository: " + message);
      RunResult backward = Diff({"--jsonl", broken, good});
      EXPECT_EQ(backward.status, 1);
      EXPECT_EQ(backward.out, "");
      EXPECT_EQ(backward.err, "Error: old repository: " + message);
    }
  }
}

// The other faults of a record `dump` reports: a key that is no repository path, a record
// block the file does not carry.
TEST_F(DiffCommandTest, AListedRecordMustHaveAPathAndABlock) {
  using namespace atproto::testing;  // NOLINT: the builder helpers
  const auto thing = [](int n) { return Map({{"$type", Text("com.example.thing")}, {"n", Int(n)}}); };
  const std::vector<std::string> keys = LayerZeroKeys(2);
  const std::string good = WriteRepository(root / "good.car", {{keys[0], thing(0)}, {keys[1], thing(1)}});
  std::string noPath;
  for (int i = 0; noPath.empty(); ++i) {
    std::string key = "no-collection-" + std::to_string(i);
    if (key > keys[1] && atproto::MstKeyHeight(key) == 0) noPath = key;
  }
  const std::string badKey =
      WriteRepository(root / "bad-key.car", {{keys[0], thing(0)}, {keys[1], thing(1)}, {noPath, thing(2)}});

  const std::string missing =
      WriteRepository(root / "missing.car", {{keys[0], thing(0)}, {keys[1], thing(7)}}, keys[1]);

  for (const std::string& broken : {badKey, missing}) {
    SCOPED_TRACE(broken);
    const std::string message = DumpError(broken);
    RunResult forward = Diff({good, broken});
    EXPECT_EQ(forward.status, 1);
    EXPECT_EQ(forward.out, "");
    EXPECT_EQ(forward.err, "Error: new repository: " + message);
  }
}

}  // namespace
}  // namespace kelpo

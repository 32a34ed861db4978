// `kelpo diff` as a process: the changes between two fixture files on standard output, as one
// JSON document or one change per line, and clear errors with a failing status otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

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

// Diff puts the sub-command in front of the arguments and leaves the run to ProgramTest, whose
// temporary root also supplies the paths for the failure cases.
class DiffCommandTest : public kelpo::testing::ProgramTest {
 protected:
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

}  // namespace
}  // namespace kelpo

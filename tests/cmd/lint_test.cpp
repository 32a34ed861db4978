// `kelpo lint` and `kelpo dump --jsonl --validate` as processes, on a small repository with
// known problems: the lines, the summary, --json, --strict, the exit status, and the user's
// lexicon folder winning over the shipped documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_network.h"
#include "support/live_repo.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunResult;
using nlohmann::json;

constexpr const char* kDid = "did:plc:lintfixture2222222222222";
constexpr const char* kPost = "app.bsky.feed.post";

// Only the text varies between posts. The fixed createdAt keeps the fixture the same on each run,
// and SetUp erases it where a test needs the field to be missing.
json Post(const std::string& text) {
  return {{"$type", kPost}, {"text", text}, {"createdAt", "2024-01-01T00:00:00.000Z"}};
}

// A final line feed adds no empty entry, so front() and back() are the first and last lines
// printed. Empty text gives an empty vector, on which neither may be called.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// SetUp writes one repository of six records to `car`: a sound post and a sound profile, three
// records that break four rules between them, and one whose collection has no shipped lexicon. The
// totals in the tests (2 valid, 3 invalid, 4 problems, 1 without a lexicon) all follow from that
// list, so a record added or changed there changes them too.
class LintTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    kelpo::testing::LiveRepo repo(kDid);
    // This one post breaks two rules, a missing createdAt and four languages where three are
    // allowed. That is why the fixture has 4 problems but only 3 invalid records.
    json late = Post("ok");
    late.erase("createdAt");
    late["langs"] = {"en", "de", "fr", "it"};
    (void)repo.Commit({
        {"app.bsky.feed.post/3jzfcijpj2z2a", Post("hello")},
        {"app.bsky.feed.post/3jzfcijpj2z2b", Post(std::string(3214, 'a'))},
        {"app.bsky.feed.post/3jzfcijpj2z2c", late},
        {"app.bsky.actor.profile/self", json{{"$type", "app.bsky.actor.profile"}, {"displayName", "A"}}},
        {"app.bsky.actor.profile/other", json{{"$type", "app.bsky.actor.profile"}}},
        {"com.example.thing/1", json{{"$type", "com.example.thing"}, {"n", 1}}},
    });
    car = (root / "lint.car").string();
    const auto bytes = repo.Car();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child process opens it.
    std::ofstream(car, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Runs the built program to its end and returns its exit status and both outputs. A test that
  // steers the program through the environment sets `env` first.
  RunResult Kelpo(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  // A lexicon folder of the user's holding `docs`.
  std::string UserFolder(const std::vector<json>& docs) {
    // The folder is the same on each call, so documents left by an earlier call stay beside the
    // new ones. A test that wants a different set removes the folder first.
    const fs::path dir = root / "lexicons";
    fs::create_directories(dir);
    // The id names the file, so each document needs a string "id", even one that is broken
    // elsewhere.
    for (const auto& d : docs) std::ofstream(dir / (d["id"].get<std::string>() + ".json")) << d.dump();
    return dir.string();
  }

  // A lexicon that the fixture's com.example.thing/1 breaks on purpose: the required n is there,
  // but its value 1 is over the maximum of 0. The key type "any" leaves the record key "1" out of
  // the matter.
  static json Thing() {
    return {{"lexicon", 1},
            {"id", "com.example.thing"},
            {"defs", {{"main", {{"type", "record"},
                                {"key", "any"},
                                {"record", {{"type", "object"},
                                            {"required", {"n"}},
                                            {"properties", {{"n", {{"type", "integer"}, {"maximum", 0}}}}}}}}}}}};
  }

  // Path of the repository file that SetUp writes, under the test's own root.
  std::string car;
};

TEST_F(LintTest, PrintsOneLinePerProblemAndASummary) {
  RunResult r = Kelpo({"lint", car});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string at = std::string("at://") + kDid + "/";
  // The whole output is compared, so order counts. The profile comes before the posts although it
  // was committed after them, since "app.bsky.actor" sorts before "app.bsky.feed". Within the last
  // post .langs comes before .createdAt, so problems are not sorted by path. The sound records get
  // no line.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              at + "app.bsky.actor.profile/other .: record key \"other\" is not \"self\"",
                              at + "app.bsky.feed.post/3jzfcijpj2z2b .text: 3,214 bytes, at most 3,000",
                              at + "app.bsky.feed.post/3jzfcijpj2z2c .langs: 4 elements, at most 3",
                              at + "app.bsky.feed.post/3jzfcijpj2z2c .createdAt: required, missing",
                              "6 records: 2 valid, 3 invalid (4 problems), 1 without a lexicon",
                              "  no lexicon for com.example.thing: 1 record",
                          }));
}

TEST_F(LintTest, JsonCountsEveryProblem) {
  RunResult r = Kelpo({"lint", "--json", car});
  EXPECT_EQ(r.status, 1) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["did"], kDid);
  // Each record falls in exactly one of the three groups: 2 valid + 3 invalid + 1 without a
  // lexicon = 6. Problems are counted separately, as a record can have several.
  EXPECT_EQ(doc["records"], 6);
  EXPECT_EQ(doc["valid"], 2);
  EXPECT_EQ(doc["invalid"], 3);
  EXPECT_EQ(doc["withoutLexicon"], 1);
  EXPECT_EQ(doc["problemCount"], 4);
  EXPECT_EQ(doc["ok"], false);
  // nlohmann::json reads a list of pairs that start with a string as an object, so this is
  // {"com.example.thing": 1}, a count for each collection.
  EXPECT_EQ(doc["collectionsWithoutLexicon"], json({{"com.example.thing", 1}}));
  // Stops the test here if the count is off, because indexing a const array past its end is
  // undefined.
  ASSERT_EQ(doc["problems"].size(), 4u);
  // Problems come in the order of the text output: index 0 is the profile with the wrong key,
  // index 1 the post whose text is too long.
  EXPECT_EQ(doc["problems"][1],
            json({{"uri", std::string("at://") + kDid + "/app.bsky.feed.post/3jzfcijpj2z2b"},
                  {"path", ".text"},
                  {"rule", "3,214 bytes, at most 3,000"}}));
}

TEST_F(LintTest, ExitsZeroForValidRecordsAndStrictRefusesUnknownLexicons) {
  // The user's folder (after one that does not exist) gives the thing its lexicon.
  const std::string folder = UserFolder({Thing()});
  // The variable holds several folders separated by colons. The missing one comes first to show
  // that it does not keep the next from being read.
  env["KELPO_LEXICON_DIRS"] = "/nonexistent:" + folder;
  RunResult withThing = Kelpo({"lint", "--json", car});
  const json doc = json::parse(withThing.out);
  EXPECT_EQ(doc["withoutLexicon"], 0);
  // The three records that fail under the shipped lexicons still fail, so a user folder adds to
  // the shipped documents and does not replace them as a whole.
  EXPECT_EQ(doc["invalid"], 4);  // n = 1 is over its maximum of 0
  // The new problem is the last one because "com.example" sorts after "app.bsky".
  EXPECT_EQ(doc["problems"].back()["uri"], std::string("at://") + kDid + "/com.example.thing/1");
  EXPECT_EQ(doc["problems"].back()["rule"], "1, at most 0");

  // A folder whose post and profile lexicons allow anything wins over the shipped ones: every
  // record with a lexicon is valid.
  json lax = {{"lexicon", 1},
              {"id", kPost},
              {"defs", {{"main", {{"type", "record"}, {"key", "tid"}, {"record", {{"type", "object"}}}}}}}};
  // The key type is "any" here, so the profile with the key "other" passes as well. With the three
  // posts that makes 5 valid records.
  json profile = {{"lexicon", 1},
                  {"id", "app.bsky.actor.profile"},
                  {"defs", {{"main", {{"type", "record"}, {"key", "any"}, {"record", {{"type", "object"}}}}}}}};
  // Thing's document must go, or com.example.thing would still have a lexicon and the counts below
  // would not hold.
  fs::remove_all(root / "lexicons");
  env["KELPO_LEXICON_DIRS"] = UserFolder({lax, profile});
  RunResult laxRun = Kelpo({"lint", car});
  // A record without a lexicon does not fail the run by itself. With --strict the counts stay the
  // same, but that one record turns the status to 1 and the summary line says why.
  EXPECT_EQ(laxRun.status, 0) << laxRun.out << laxRun.err;
  EXPECT_EQ(Lines(laxRun.out).front(), "6 records: 5 valid, 0 invalid (0 problems), 1 without a lexicon");
  RunResult strict = Kelpo({"lint", "--strict", car});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(Lines(strict.out).front(),
            "6 records: 5 valid, 0 invalid (0 problems), 1 without a lexicon (refused by --strict)");
}

TEST_F(LintTest, ABrokenUserLexiconIsNamedAndItsRecordsCountedApart) {
  // The document is valid JSON with a usable id, but its "defs" is a number. It therefore gives
  // the collection no lexicon, and the record counts as one without a lexicon, not as an invalid
  // one.
  env["KELPO_LEXICON_DIRS"] = UserFolder({json{{"lexicon", 1}, {"id", "com.example.thing"}, {"defs", 5}}});
  RunResult r = Kelpo({"lint", car});
  EXPECT_EQ(r.status, 1);
  const auto lines = Lines(r.out);
  // back() on an empty vector is undefined, so the test stops here if nothing was printed.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "  no lexicon for com.example.thing: 1 record (" + (root / "lexicons").string() +
                              "/com.example.thing.json: defs: must be an object)");
}

TEST_F(LintTest, DumpValidateAddsTheVerdictToEveryLine) {
  RunResult r = Kelpo({"dump", "--jsonl", "--validate", car});
  // Unlike lint, dump exits with 0 although three of the records are invalid: the verdict is only
  // data in its lines.
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, json> byPath;
  for (const auto& line : Lines(r.out)) {
    const json j = json::parse(line);
    // Keyed by collection and record key, so the checks below do not depend on the order of the
    // lines. A record printed twice would take one entry, and one left out would take none, which
    // the count of six guards against.
    byPath[j["collection"].get<std::string>() + "/" + j["rkey"].get<std::string>()] = j;
  }
  ASSERT_EQ(byPath.size(), 6u);
  EXPECT_EQ(byPath["app.bsky.feed.post/3jzfcijpj2z2a"]["valid"], true);
  EXPECT_EQ(byPath["app.bsky.feed.post/3jzfcijpj2z2a"]["problems"], json::array());
  // The verdict has three values: true, false, and null for a record whose collection has no
  // lexicon to judge it by.
  EXPECT_EQ(byPath["com.example.thing/1"]["valid"], nullptr);
  EXPECT_EQ(byPath["app.bsky.feed.post/3jzfcijpj2z2c"]["valid"], false);
  EXPECT_EQ(byPath["app.bsky.feed.post/3jzfcijpj2z2c"]["problems"],
            json::parse(R"([{"path":".langs","rule":"4 elements, at most 3"},
                            {"path":".createdAt","rule":"required, missing"}])"));
  // The value is still the record's, as without --validate.
  RunResult plain = Kelpo({"dump", "--jsonl", car});
  // Both runs read the same file, so their first lines are about the same record and can be
  // compared directly.
  const json first = json::parse(Lines(plain.out).front());
  const json validated = json::parse(Lines(r.out).front());
  EXPECT_EQ(validated["value"], first["value"]);
  EXPECT_FALSE(first.contains("valid"));

  RunResult alone = Kelpo({"dump", "--validate", car});
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("--validate requires --jsonl"), std::string::npos) << alone.err;
}

// A record whose bytes do not decode as data is invalid whether its collection has a lexicon
// or not: one problem at the record itself, naming the decoder's error, and exit status 1.
// `dump --jsonl --validate` still ends at such a record, as `dump --jsonl` does.
TEST_F(LintTest, ARecordThatDoesNotDecodeIsInvalidWithOrWithoutALexicon) {
  // A repository of two records, of which com.example.float/b holds the number 1.5, a value the
  // decoder refuses.
  const std::string floatCar = kelpo::testing::FixtureRepoDir() + "/float.car";
  const json anyObject = {{"lexicon", 1},
                          {"id", "com.example.float"},
                          {"defs", {{"main", {{"type", "record"}, {"key", "any"}, {"record", {{"type", "object"}}}}}}}};
  struct Case {
    const char* name;
    bool lexicon;
    const char* summary;
  };
  // Only the sound record changes groups between the cases: without a lexicon it is the "1
  // without", with one it is the "1 valid". The record that does not decode is the 1 invalid in
  // both.
  for (const Case& c : {
           Case{"without a lexicon", false, "2 records: 0 valid, 1 invalid (1 problem), 1 without a lexicon"},
           Case{"with a lexicon", true, "2 records: 1 valid, 1 invalid (1 problem), 0 without a lexicon"},
       }) {
    SCOPED_TRACE(c.name);
    // Each pass starts without the folder and the variable, so the second case's lexicon cannot
    // reach another case whatever their order.
    fs::remove_all(root / "lexicons");
    env.erase("KELPO_LEXICON_DIRS");
    if (c.lexicon) env["KELPO_LEXICON_DIRS"] = UserFolder({anyObject});

    RunResult text = Kelpo({"lint", floatCar});
    EXPECT_EQ(text.status, 1) << text.err;
    const auto lines = Lines(text.out);
    // Both the problem line and the summary are indexed below, so fewer than two lines must end
    // the test here.
    ASSERT_GE(lines.size(), 2u) << text.out;
    EXPECT_EQ(lines[0], "at://did:plc:kelpofixture22222222222a/com.example.float/b "
                        ".: not a valid record: number is not an integer: 1.5");
    EXPECT_EQ(lines[1], c.summary);

    RunResult js = Kelpo({"lint", "--json", floatCar});
    EXPECT_EQ(js.status, 1) << js.err;
    const json doc = json::parse(js.out);
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["invalid"], 1);
    EXPECT_EQ(doc["problemCount"], 1);
    ASSERT_EQ(doc["problems"].size(), 1u);
    EXPECT_EQ(doc["problems"][0]["rule"], "not a valid record: number is not an integer: 1.5");

    RunResult dumped = Kelpo({"dump", "--jsonl", "--validate", floatCar});
    EXPECT_EQ(dumped.status, 1);
    // The one line is the record dumped before the run reached the bad one. Output already written
    // stays, and the status and the error tell that it is incomplete.
    EXPECT_EQ(Lines(dumped.out).size(), 1u) << dumped.out;
    EXPECT_NE(dumped.err.find("Error: error unmarshalling cbor (com.example.float/b): "
                              "number is not an integer: 1.5"),
              std::string::npos)
        << dumped.err;
  }
}

TEST_F(LintTest, AMissingFileIsAnError) {
  // Nothing creates this file. The error goes to standard error only, so a reader of standard
  // output gets no partial report.
  RunResult r = Kelpo({"lint", (root / "none.car").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no such file: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelpo

namespace kelpo {
namespace {

// An account is fetched as `kelpo dump` fetches it, and an at:// URI limits the check to the
// collection it names.
TEST_F(LintTest, AnAccountIsFetchedAndAUriLimitsTheCheck) {
  kelpo::testing::FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  const std::string did = kelpo::testing::FakeNetwork::kTwoCollections;
  RunResult all = Kelpo({"lint", "--json", did});
  ASSERT_EQ(all.status, 0) << all.err;
  const json doc = json::parse(all.out);
  EXPECT_EQ(doc["did"], did);
  EXPECT_EQ(doc["records"], 4);
  EXPECT_EQ(doc["ok"], true);
  // Counted before the runs below, which may send requests of their own.
  EXPECT_EQ(net.RepoRequests(did), 1);

  // Three of the account's four records are posts. The next run names a single record and checks
  // just that one.
  RunResult posts = Kelpo({"lint", "--json", "at://" + did + "/app.bsky.feed.post"});
  ASSERT_EQ(posts.status, 0) << posts.err;
  EXPECT_EQ(json::parse(posts.out)["records"], 3);
  RunResult one = Kelpo({"lint", "--json", "at://" + did + "/app.bsky.feed.post/3lbc2bbbbbb2a"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(json::parse(one.out)["records"], 1);
  // An address that names no existing record is an error, not a successful check of zero records.
  RunResult missing = Kelpo({"lint", "at://" + did + "/app.bsky.feed.post/nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("record not found: at://" + did + "/app.bsky.feed.post/nothere"),
            std::string::npos)
      << missing.err;
}

// Installed into a prefix, the program finds the lexicons installed beside it.
TEST_F(LintTest, TheInstalledProgramFindsTheInstalledLexicons) {
  // The prefix lies under the test's root, so the install touches nothing outside it.
  const fs::path prefix = root / "prefix";
  RunResult installed = RunProgram(
      KELPO_CMAKE_COMMAND, {"--install", KELPO_BINARY_DIR, "--prefix", prefix.string()},
      std::chrono::seconds(120));
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/kelpo/lexicons/app.bsky.feed.post.json"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/kelpo/lexicons/SOURCE.json"));
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/kelpo/lexicons/LICENSE.txt"));
  // This runs the installed copy, not the one in the build folder. The three invalid records can
  // only be found with the post and profile lexicons loaded, so the count shows that the program
  // located them.
  RunResult r = RunProgram((prefix / "bin/kelpo").string(), {"lint", "--json", car});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(json::parse(r.out)["invalid"], 3);
}

}  // namespace
}  // namespace kelpo

// `kelpo dump` as a process: standard output holds only the repository's JSON, start-up
// messages and errors go to standard error, and the exit status tells success from failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atproto/repo/car.h"
#include "atproto/encoding/data_model_json.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

// Runs the built program on fixture repositories and on accounts served by a fake network, then
// compares standard output, standard error and exit status with what the fixtures promise. Tests
// that need the network put its addresses in `env` before they call Dump.
class DumpTest : public kelpo::testing::ProgramTest {
 protected:
  RunResult Dump(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"dump"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(KELPO_BINARY, all);
  }
};

// Repositories that decode without error, each with an `.expected.json` beside its `.car`. The
// truncated and float files are meant to fail and so are named only by the tests of failures.
const char* const kFixtures[] = {"empty", "two-collections", "unusual-rkeys", "data-model",
                                 "deep-mst"};

std::string Car(const std::string& name) { return FixtureRepoDir() + "/" + name + ".car"; }

// getline drops the newline that ends the text, so "a\nb\n" gives two lines and empty output gives
// none. A last line without its newline looks the same here, which is why callers check the final
// character themselves.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keys come in the order of the document because the type is ordered_json; plain json would sort
// them, and a wrong order in the output would go unnoticed.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::vector<std::string> Nsids(const nlohmann::ordered_json& doc) {
  std::vector<std::string> nsids;
  for (const auto& c : doc["collections"]) nsids.push_back(c["nsid"]);
  return nsids;
}

// A missing or broken expectation file makes the parser throw, which fails the test instead of
// comparing with an empty value.
nlohmann::ordered_json Expected(const std::string& name) {
  std::ifstream in(FixtureRepoDir() + "/" + name + ".expected.json");
  return nlohmann::ordered_json::parse(in);
}

// The members that the reference libraries' decoding has too (did, commit, collections,
// records), in their order; dump prints more besides.
nlohmann::ordered_json ReferenceMembers(const nlohmann::ordered_json& dump) {
  // Two ordered_json objects are equal only if their members come in the same order. Copying by
  // this list gives the top level the expected file's order, while the order inside each member
  // stays as dump printed it. A member that dump left out stays out, so a run without --records
  // yields no `records`.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const char* key : {"did", "commit", "collections", "records"}) {
    if (dump.contains(key)) out[key] = dump[key];
  }
  return out;
}

TEST_F(DumpTest, PrintsEveryFixtureAsTheReferenceDecodesIt) {
  for (const char* name : {"empty", "two-collections", "unusual-rkeys", "data-model", "deep-mst"}) {
    SCOPED_TRACE(name);
    RunResult r = Dump({"--records", FixtureRepoDir() + "/" + name + ".car"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of standard output is one JSON document, member order included.
    EXPECT_EQ(ReferenceMembers(nlohmann::ordered_json::parse(r.out)), Expected(name));
    // The parse above throws on empty output, so there is a last character to look at here.
    EXPECT_EQ(r.out.back(), '\n');
  }
}

TEST_F(DumpTest, WithoutRecordsPrintsTheCollectionsOnly) {
  RunResult r = Dump({FixtureRepoDir() + "/two-collections.car"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto got = ReferenceMembers(nlohmann::ordered_json::parse(r.out));
  auto want = Expected("two-collections");
  // Erasing the member, rather than skipping it in the comparison, also makes the test fail if
  // `records` is printed unasked.
  want.erase("records");
  EXPECT_EQ(got, want);
}

TEST_F(DumpTest, StartUpMessagesGoToStandardError) {
  RunResult r = Dump({FixtureRepoDir() + "/empty.car"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The test's home folder holds no configuration, so start-up is certain to have something to
  // say.
  EXPECT_NE(r.err.find("Config file not found."), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Config file"), std::string::npos);
  // accept() is true only if the whole text is one JSON value, so a single stray message on
  // standard output would fail this.
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
}

// A DID as target takes the full path: the directory gives the account's host, the host gives the
// repository, and the download is kept in the data folder under the DID's name. The count shows
// that one run asks for the repository once.
TEST_F(DumpTest, FetchesAnAccountThroughTheDirectory) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  RunResult r = Dump({"--records", FakeNetwork::kTwoCollections});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReferenceMembers(nlohmann::ordered_json::parse(r.out)), Expected("two-collections"));
  EXPECT_EQ(net.RepoRequests(FakeNetwork::kTwoCollections), 1);
  EXPECT_TRUE(fs::exists(root / "home/.config/kelpo/data" /
                         (std::string(FakeNetwork::kTwoCollections) + ".car")));
}

TEST_F(DumpTest, FailuresExitOneWithTheErrorOnStandardError) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  struct Case {
    std::string target;
    std::string error;
  };
  // The cases fail one stage after another: the syntax of the name, the host in the DID's
  // document, the download, the reading of the CAR file and the decoding of a record. The last one
  // fails although --records is not given, so records are checked even when they are not printed.
  const Case cases[] = {
      {"bad handle!", "Error: handle syntax didn't validate via regex: bad handle!"},
      {FakeNetwork::kNoPds, "Error: no PDS endpoint for identity"},
      {FakeNetwork::kRefused, "Error: XRPC ERROR 400: RepoNotFound: "},
      {FixtureRepoDir() + "/truncated.car", "Error: error loading repo from car: "},
      {FixtureRepoDir() + "/float.car", "Error: error unmarshalling cbor (com.example.float/b): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    RunResult r = Dump({c.target});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(DumpTest, MissingTargetIsAParserError) {
  RunResult r = Dump({});
  // CLI11's own codes for parse errors start at 100; the program still has to exit with 1, the
  // status of its other failures.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("target"), std::string::npos) << r.err;
}

// Each CID names the block that was printed: the commit's is the CAR's root and its block
// decodes to commitBlock's value; each record's block decodes to that record.
TEST_F(DumpTest, CidsNameTheBlocksTheyPrint) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    RunResult r = Dump({"--records", Car(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);

    std::ifstream in(Car(name), std::ios::binary);
    // The empty braces are the end-of-stream iterator, so this reads the whole file as raw bytes.
    const std::vector<uint8_t> car((std::istreambuf_iterator<char>(in)), {});
    auto index = atproto::CarIndex::Build(car);
    ASSERT_TRUE(index) << index.error().message;
    // A CID that does not parse or is not in the file is recorded as a failure and gives an empty
    // span. The decoding that follows then fails in its own assertion, and no empty optional is
    // read.
    auto block = [&](const std::string& text) {
      auto cid = atproto::Cid::Parse(text);
      EXPECT_TRUE(cid) << text;
      auto found = cid ? index->Find(*cid) : std::nullopt;
      EXPECT_TRUE(found) << text;
      return found.value_or(std::span<const uint8_t>{});
    };

    const auto& head = doc["commitBlock"];
    EXPECT_EQ(head["cid"], index->Roots().front().String());
    // The block is decoded afresh from the file, so a CID printed beside the wrong value is caught
    // even if that CID exists in the file.
    auto commit = atproto::DataModelToJson(block(head["cid"]));
    ASSERT_TRUE(commit) << commit.error().message;
    EXPECT_EQ(nlohmann::ordered_json::parse(*commit), head["value"]);
    // The same commit in both forms.
    const auto& value = head["value"];
    // The two forms differ in how they write links and bytes: `commitBlock` uses `$link` and
    // `$bytes`, `commit` uses `/` for the link and a plain base64 string for the signature.
    const auto& old = doc["commit"];
    EXPECT_EQ(value["did"], old["did"]);
    EXPECT_EQ(value["rev"], old["rev"]);
    EXPECT_EQ(value["version"], old["version"]);
    EXPECT_EQ(value["data"]["$link"], old["data"]["/"]);
    // `$bytes` is base64 without padding and the older form has it, so the padding is restored
    // before comparing. A 64-byte signature takes 86 characters; 86 % 4 is 2, so two signs are
    // added to reach 88.
    std::string sig = value["sig"]["$bytes"];
    while (sig.size() % 4 != 0) sig += '=';
    EXPECT_EQ(sig, old["sig"]);

    // Both objects list the same paths in the same order, which lets the loop below look up each
    // record by the path of its CID.
    EXPECT_EQ(Keys(doc["cids"]), Keys(doc["records"]));
    for (const auto& [path, cid] : doc["cids"].items()) {
      auto record = atproto::RecordToJson(block(cid));
      ASSERT_TRUE(record) << path;
      EXPECT_EQ(nlohmann::ordered_json::parse(*record), doc["records"][path]) << path;
    }
  }
}

TEST_F(DumpTest, CollectionOptionsLimitTheOutput) {
  const auto all = Expected("two-collections");
  const std::string profile = "app.bsky.actor.profile";
  const std::string post = "app.bsky.feed.post";
  const std::vector<std::string> posts = {post + "/3lbc2aaaaaa2a", post + "/3lbc2bbbbbb2a",
                                          post + "/3lbc2cccccc2a"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> nsids;  // in the repository's order, whatever the options' order
    std::vector<std::string> paths;
  };
  // The third case names the collections in the opposite order to the repository and expects the
  // repository's order back. The last names one that is not there, which gives empty lists and
  // still succeeds.
  const Case cases[] = {
      {{"--collection", post}, {post}, posts},
      {{"--collection=" + profile}, {profile}, {profile + "/self"}},
      {{"--collection", post, "--collection", profile},
       {profile, post},
       {profile + "/self", posts[0], posts[1], posts[2]}},
      {{"--collection", "com.example.none"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--records");
    args.push_back(Car("two-collections"));
    RunResult r = Dump(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(Nsids(doc), c.nsids);
    EXPECT_EQ(Keys(doc["cids"]), c.paths);
    EXPECT_EQ(Keys(doc["records"]), c.paths);
    // The expected values come from the unfiltered fixture: a filter chooses records but must not
    // alter them.
    for (const auto& path : c.paths) EXPECT_EQ(doc["records"][path], all["records"][path]);
    // The signed commit covers the whole repository, so it stays the same however few collections
    // are printed.
    EXPECT_EQ(doc["commit"], all["commit"]);
  }
}

// at:// URIs with a DID name the whole repository, one collection or one record, in the
// document and in JSON lines alike.
TEST_F(DumpTest, AtUrisLimitTheOutput) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  const std::string did = FakeNetwork::kTwoCollections;
  const std::string post = "app.bsky.feed.post";
  struct Case {
    std::string uri;
    std::vector<std::string> nsids;
    std::vector<std::string> rkeys;  // of the last collection
    size_t records;
  };
  // `records` counts all the collections printed while `rkeys` covers just the last: the whole
  // account has one profile and three posts, so 4 records but 3 keys.
  const Case cases[] = {
      {"at://" + did, {"app.bsky.actor.profile", post},
       {"3lbc2aaaaaa2a", "3lbc2bbbbbb2a", "3lbc2cccccc2a"}, 4},
      {"at://" + did + "/" + post, {post}, {"3lbc2aaaaaa2a", "3lbc2bbbbbb2a", "3lbc2cccccc2a"}, 3},
      {"at://" + did + "/" + post + "/3lbc2bbbbbb2a", {post}, {"3lbc2bbbbbb2a"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    RunResult r = Dump({"--records", c.uri});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(doc["did"], did);
    EXPECT_EQ(Nsids(doc), c.nsids);
    EXPECT_EQ(doc["collections"].back()["rkeys"], c.rkeys);
    EXPECT_EQ(doc["records"].size(), c.records);

    // JSON lines carry the record values without --records, so the number of lines has to match
    // the number of records in the document.
    RunResult lines = Dump({"--jsonl", c.uri});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(Lines(lines.out).size(), c.records);
  }
}

// The web app's addresses name what the at:// URI of the same page names: the account, or
// one record of the collection the page shows; a handle in one is resolved as a typed one is.
// Anything else is refused before the network is asked.
TEST_F(DumpTest, WebAddressesNameWhatTheirUriNames) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  // The last accepted address holds a handle in place of a DID. Pointing the resolver at the fake
  // host lets it be resolved without the real network.
  env["KELPO_HANDLE_RESOLVER"] = net.PdsUrl();
  const std::string did = FakeNetwork::kTwoCollections;
  const std::string post = "app.bsky.feed.post";
  struct Case {
    std::string address;
    std::string did;
    std::vector<std::string> nsids;
    std::vector<std::string> paths;  // of the records printed
  };
  const Case cases[] = {
      {"https://bsky.app/profile/" + did,
       did,
       {"app.bsky.actor.profile", post},
       {"app.bsky.actor.profile/self", post + "/3lbc2aaaaaa2a", post + "/3lbc2bbbbbb2a",
        post + "/3lbc2cccccc2a"}},
      {"https://bsky.app/profile/" + did + "/post/3lbc2bbbbbb2a",
       did,
       {post},
       {post + "/3lbc2bbbbbb2a"}},
      {"HTTP://WWW.BSKY.APP/profile/" + did + "/post/3lbc2cccccc2a/?ref=share",
       did,
       {post},
       {post + "/3lbc2cccccc2a"}},
      {"https://bsky.app/profile/k256.kelpo.test/post/3lbc2baaaaa2a",
       "did:plc:7o6cxsygjreks57g26gxu3cp",
       {post},
       {post + "/3lbc2baaaaa2a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    RunResult r = Dump({"--records", c.address});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(doc["did"], c.did);
    EXPECT_EQ(Nsids(doc), c.nsids);
    EXPECT_EQ(Keys(doc["records"]), c.paths);

    RunResult lines = Dump({"--jsonl", c.address});
    ASSERT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(Lines(lines.out).size(), c.paths.size());
  }

  struct Refusal {
    std::string address;
    std::string error;
  };
  // The first address is well formed, so its record can be found missing only once the repository
  // has been fetched. The others are turned down on their text alone. Some expected errors stop
  // before the end of the message, since the check looks for a part of standard error.
  const Refusal refusals[] = {
      {"https://bsky.app/profile/" + did + "/post/3lbc2zzzzzz2a",
       "Error: record not found: at://" + did + "/app.bsky.feed.post/3lbc2zzzzzz2a\n"},
      {"https://example.com/profile/" + did,
       "Error: invalid web address https://example.com/profile/" + did +
           ": not an address of bsky.app: example.com; understood: https://bsky.app/profile/"
           "<handle or DID>, alone or followed by /post/<rkey>, /lists/<rkey>, /feed/<rkey> or "
           "/starter-pack/<rkey>, and https://bsky.app/starter-pack/<handle or DID>/<rkey>\n"},
      {"https://bsky.app/profile/" + did + "/follows",
       "Error: invalid web address https://bsky.app/profile/" + did +
           "/follows: not the address of an account or a record; understood: "},
      {"https://bsky.app/profile/bad_handle.test",
       "Error: invalid web address https://bsky.app/profile/bad_handle.test: handle syntax "
       "didn't validate via regex: bad_handle.test\n"},
      {"ftp://bsky.app/profile/" + did, "Error: not an address kelpo reads: ftp://bsky.app/"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.address);
    RunResult r = Dump({c.address});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  // Of the refused ones, only the missing record's account was downloaded.
  EXPECT_EQ(net.RepoRequests(did), 2 * 3 + 1);
}

TEST_F(DumpTest, JsonLinesHoldOneRecordEach) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const auto want = Expected(name);
    // The document lists `cids` without --records too, which supplies the CIDs that the
    // expectation files do not have.
    RunResult doc = Dump({Car(name)});
    ASSERT_EQ(doc.status, 0) << doc.err;
    const auto cids = nlohmann::ordered_json::parse(doc.out)["cids"];

    RunResult r = Dump({"--jsonl", Car(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // This has to stop the test on a mismatch, because the loop below advances the expected record
    // once for each line and would run past the end if there were more lines.
    ASSERT_EQ(lines.size(), want["records"].size());
    // An empty repository prints nothing at all, not even a newline.
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
    auto record = want["records"].items().begin();
    for (const auto& line : lines) {
      SCOPED_TRACE(line);
      const auto got = nlohmann::ordered_json::parse(line);  // each line on its own
      const std::string path = record.key();
      // A path has one slash between collection and record key, so "app.bsky.actor.profile/self"
      // splits into "app.bsky.actor.profile" and "self".
      const size_t slash = path.find('/');
      // The member order is part of the format, so the keys are compared as a list.
      EXPECT_EQ(Keys(got), (std::vector<std::string>{"uri", "cid", "collection", "rkey", "value"}));
      EXPECT_EQ(got["uri"], "at://" + want["did"].get<std::string>() + "/" + path);
      EXPECT_EQ(got["cid"], cids[path]);
      EXPECT_EQ(got["collection"], path.substr(0, slash));
      EXPECT_EQ(got["rkey"], path.substr(slash + 1));
      EXPECT_EQ(got["value"], record.value());
      ++record;
    }
  }
  // The filter works on lines as it does on the document: of the four records only the profile is
  // left, whose key is "self".
  RunResult some = Dump({"--jsonl", "--collection", "app.bsky.actor.profile",
                         Car("two-collections")});
  ASSERT_EQ(some.status, 0) << some.err;
  ASSERT_EQ(Lines(some.out).size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(some.out)["rkey"], "self");
}

// Each line is written before the next record is decoded: a record that does not decode
// ends the output after the lines of the records before it, with the error a load gives
// and exit status 1. The document form checks every record before it prints anything.
TEST_F(DumpTest, JsonLinesAreWrittenAsRecordsAreDecoded) {
  // The file's record `a` decodes and `b` does not, so one complete line is out before the error.
  // A reader of the lines therefore has to look at the exit status to know whether it got
  // everything.
  RunResult lines = Dump({"--jsonl", Car("float")});
  EXPECT_EQ(lines.status, 1);
  ASSERT_EQ(Lines(lines.out).size(), 1u) << lines.out;
  EXPECT_EQ(nlohmann::json::parse(lines.out)["rkey"], "a");
  EXPECT_NE(lines.err.find("Error: error unmarshalling cbor (com.example.float/b): "),
            std::string::npos)
      << lines.err;

  // The same file as a document leaves standard output empty, so a consumer never receives half a
  // JSON value.
  RunResult doc = Dump({"--records", Car("float")});
  EXPECT_EQ(doc.status, 1);
  EXPECT_TRUE(doc.out.empty()) << doc.out;
  EXPECT_NE(doc.err.find("Error: error unmarshalling cbor (com.example.float/b): "),
            std::string::npos)
      << doc.err;
}

// --pretty is the compact document in jq's layout (nlohmann's dump(2) is the same), text
// and escapes untouched.
TEST_F(DumpTest, PrettyIndentsTheSameDocument) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    RunResult compact = Dump({"--records", Car(name)});
    RunResult pretty = Dump({"--records", "--pretty", Car(name)});
    ASSERT_EQ(compact.status, 0) << compact.err;
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    // The text is compared, not the parsed values, so a changed escape or member order would show.
    // Parsing the compact form as ordered_json keeps its order for the new layout.
    EXPECT_EQ(pretty.out, nlohmann::ordered_json::parse(compact.out).dump(2) + "\n");
  }
}

TEST_F(DumpTest, BadTargetsAndOptionsExitOne) {
  FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  const std::string did = FakeNetwork::kTwoCollections;
  const std::string car = Car("two-collections");
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool usage;  // found by the parser, before anything else runs
  };
  const Case cases[] = {
      // Paths are never taken for handles.
      {{"/nonexistent.car"}, "Error: no such file: /nonexistent.car\n", false},
      {{"nonexist.car"}, "Error: no such file: nonexist.car\n", false},
      {{"no/such/dir"}, "Error: no such file: no/such/dir\n", false},
      {{root.string()}, "Error: not a regular file: " + root.string() + "\n", false},
      {{"/dev/null"}, "Error: not a regular file: /dev/null\n", false},
      {{"--jsonl", root.string()}, "Error: not a regular file: " + root.string() + "\n", false},
      {{"at://bad handle!/app.bsky.feed.post"},
       "Error: invalid AT URI at://bad handle!/app.bsky.feed.post: handle syntax didn't "
       "validate via regex: bad handle!\n",
       false},
      {{"at://" + did + "/not an nsid"}, "Error: invalid AT URI at://" + did + "/not an nsid: ",
       false},
      {{"at://" + did + "/app.bsky.feed.post/bad key!"}, "Error: invalid AT URI ", false},
      {{"at://" + did + "/app.bsky.feed.post/3lbc2zzzzzz2a"},
       "Error: record not found: at://" + did + "/app.bsky.feed.post/3lbc2zzzzzz2a\n", false},
      {{"--collection", "app.bsky.feed.post", "at://" + did + "/app.bsky.feed.post"},
       "Error: --collection cannot be combined with an at:// URI that names a collection\n",
       false},
      {{"--collection", "not an nsid", car}, "--collection: ", true},
      {{"--jsonl", "--pretty", car}, "--jsonl excludes --pretty", true},
      {{"--bogus", car}, "--bogus", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Dump(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Start-up mentions the configuration file on standard error, so its absence proves that the
    // parser stopped the program before start-up.
    if (c.usage) {
      EXPECT_EQ(r.err.find("Config file"), std::string::npos) << r.err;
    }
  }
}

// A bare name of something in the current folder is that thing, not a handle.
TEST_F(DumpTest, ANameInTheCurrentFolderIsAPath) {
  // Opening a FIFO for reading waits until something writes to it, so dump has to look at the type
  // of the file first; otherwise this run would hang.
  ASSERT_EQ(::mkfifo((root / "scratch/fifo").c_str(), 0600), 0);
  // The copy has neither an extension nor a slash in its name, so only its presence in the current
  // folder can tell that it is a path.
  fs::copy_file(Car("two-collections"), root / "scratch/export");
  struct Case {
    std::string name;
    int status;
    std::string err;
  };
  for (const Case& c : {Case{"fifo", 1, "Error: not a regular file: fifo\n"},
                        Case{"export", 0, ""}}) {
    SCOPED_TRACE(c.name);
    // The shell is needed to set the current folder. After the script, the arguments become `$0`
    // for the program, `$1` for the folder and `$2` for the name, so no path is pasted into the
    // script and spaces do no harm. `exec` puts the program in the shell's place, so the status is
    // its own.
    RunResult r = RunProcess("/bin/sh", {"-c", "cd \"$1\" && exec \"$0\" dump \"$2\"",
                                         KELPO_BINARY, (root / "scratch").string(), c.name},
                             env, root / "scratch");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(nlohmann::json::parse(r.out)["did"], FakeNetwork::kTwoCollections);
    }
  }
}

TEST_F(DumpTest, OutputThatCannotBeWrittenIsAFailure) {
  // On Linux, writing to /dev/full fails as if the disk were full. Buffered output may meet that
  // error only when it is flushed, so the program has to check the stream at the end before it
  // reports success.
  RunResult r = RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", KELPO_BINARY,
                                       "dump", "--records", Car("two-collections")},
                           env, root / "scratch");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: error writing output: No space left on device"),
            std::string::npos)
      << r.err;
}

TEST_F(DumpTest, HelpNamesTheExitStatuses) {
  RunResult r = Dump({"--help"});
  // Help that was asked for is a success and goes to standard output, unlike the usage errors
  // above.
  EXPECT_EQ(r.status, 0);
  // The first status is matched with its wording and the second only by its number, so the text
  // describing failures can change without touching this test.
  EXPECT_NE(r.out.find("Exit status:\n  0  the repository was printed\n  1  "), std::string::npos)
      << r.out;
  for (const char* option : {"--records", "--collection", "--jsonl", "--pretty"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kelpo

// `kelpo lint` and `kelpo dump --jsonl --validate` as processes with a lexicon that only the
// network has: resolved through the configured name server from a local publishing account,
// cached in the data folder for the next run, refused with its reason when tampered with,
// and not asked for when lexicon_resolution is off.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_dns_server.h"
#include "support/fake_lexicon_pds.h"
#include "support/live_repo.h"
#include "support/program_test.h"
#include "support/run_process.h"
#include "support/schema_records.h"

namespace kelpo {
namespace {

using kelpo::testing::FakeDnsServer;
using kelpo::testing::FakeLexiconPds;
using kelpo::testing::RunResult;
using kelpo::testing::SchemaRecordCar;
using kelpo::testing::SchemaTamper;
using nlohmann::json;

// The account whose records are checked; the lexicon is published by a different one,
// kLexiconAuthorityDid.
constexpr const char* kDid = "did:plc:lintresolution2222222222";
constexpr const char* kThing = "com.example.thing";

// The newline that ends the text adds no empty last element, so results compare directly with a
// list of expected lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LintResolutionTest : public kelpo::testing::ProgramTest {
 protected:
  // The base SetUp runs first because the paths below are built from root. The two records sit on
  // either side of the lexicon's maximum of 10 for n: 1 passes and 11 fails. The environment then
  // sends the name lookup, the DID lookup and the data folder to this test's own servers and
  // directory.
  void SetUp() override {
    ProgramTest::SetUp();
    kelpo::testing::LiveRepo repo(kDid);
    (void)repo.Commit({
        {"com.example.thing/a", json{{"$type", kThing}, {"n", 1}}},
        {"com.example.thing/b", json{{"$type", kThing}, {"n", 11}}},
    });
    car = (root / "things.car").string();
    const auto bytes = repo.Car();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a child process reads it.
    std::ofstream(car, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The name queried is the lexicon's id without its last part, reversed: com.example.thing
    // gives example.com, under the _lexicon label. The TXT value leads on to the publishing
    // account.
    dns.SetTxt("_lexicon.example.com", {"did=" + std::string(kelpo::testing::kLexiconAuthorityDid)});
    pds.SetRecordCar(kThing, SchemaRecordCar(kThing));
    env["KELPO_DNS_SERVER"] = dns.Address();
    env["KELPO_PLC_HOST"] = pds.Url();
    env["KELPO_DATA"] = (root / "data").string();
    env["KELPO_IDENTITY_TIMEOUT"] = "5";
  }

  RunResult Kelpo(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  std::string car;
  FakeDnsServer dns;
  FakeLexiconPds pds;
};

TEST_F(LintResolutionTest, TheResolvedLexiconChecksTheRecordsAndIsCachedForTheNextRun) {
  const std::vector<std::string> want{
      std::string("at://") + kDid + "/com.example.thing/b .n: 11, at most 10",
      "2 records: 1 valid, 1 invalid (1 problem), 0 without a lexicon",
  };
  RunResult first = Kelpo({"lint", car});
  // One invalid record is enough for lint to exit with 1.
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(Lines(first.out), want);
  EXPECT_TRUE(std::filesystem::exists(root / "data/lexicons/com.example.thing.json"));
  EXPECT_EQ(pds.RecordRequests(), 1);

  // The next run reads the cache: the network is not asked, even when it would lie.
  const int lookups = dns.Lookups();
  // With the forged copy now being served, a second run that downloaded again would show it in the
  // output as well as in the request counts.
  pds.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::ForgedSignature));
  RunResult second = Kelpo({"lint", car});
  EXPECT_EQ(Lines(second.out), want) << second.err;
  EXPECT_EQ(dns.Lookups(), lookups);
  EXPECT_EQ(pds.RecordRequests(), 1);

  RunResult dump = Kelpo({"dump", "--jsonl", "--validate", car});
  // Unlike lint, dump exits with 0 although a record is invalid; the verdict is in each line's
  // "valid" field.
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::map<std::string, json> valid;
  for (const auto& line : Lines(dump.out)) {
    const json j = json::parse(line);
    // Keyed by rkey, so the order of the lines does not matter. A record missing from the output
    // leaves a null, which equals neither true nor false below.
    valid[j["rkey"].get<std::string>()] = j["valid"];
  }
  EXPECT_EQ(valid["a"], true);
  EXPECT_EQ(valid["b"], false);
}

TEST_F(LintResolutionTest, ATamperedLexiconIsRefusedWithItsReason) {
  // Replaces the good answer from SetUp before anything is cached.
  pds.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::MissingNode));
  RunResult r = Kelpo({"lint", car});
  EXPECT_EQ(r.status, 0) << r.err;  // no record with a known lexicon is invalid
  const auto lines = Lines(r.out);
  // Must stop the test on a mismatch, since both lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "2 records: 0 valid, 0 invalid (0 problems), 2 without a lexicon");
  // The missing block's identifier is copied from the last word of the actual line, closing
  // parenthesis included. Everything before it is compared exactly, but the identifier itself is
  // not checked.
  EXPECT_EQ(lines[1], std::string("  no lexicon for com.example.thing: 2 records (resolving the lexicon "
                                  "com.example.thing: at://") +
                          kelpo::testing::kLexiconAuthorityDid +
                          "/com.atproto.lexicon.schema/com.example.thing: the proof does not reach the "
                          "record: missing MST block " +
                          lines[1].substr(lines[1].rfind(' ') + 1));
  // A refused lexicon must not reach the cache, where the next run would use it without asking the
  // network.
  EXPECT_FALSE(std::filesystem::exists(root / "data/lexicons/com.example.thing.json"));
}

TEST_F(LintResolutionTest, ResolutionOffLeavesTheCollectionWithoutALexicon) {
  env["KELPO_LEXICON_RESOLUTION"] = "off";
  RunResult r = Kelpo({"lint", car});
  EXPECT_EQ(r.status, 0) << r.err;
  // With resolution off the line ends after the count: no attempt was made, so there is no reason
  // in parentheses.
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "2 records: 0 valid, 0 invalid (0 problems), 2 without a lexicon",
                              "  no lexicon for com.example.thing: 2 records",
                          }));
  EXPECT_EQ(dns.Queries(), 0);
}

}  // namespace
}  // namespace kelpo

// `kelpo verify` and `kelpo whois` as processes against the local PLC directory and PDS:
// the verification fixtures (good repositories of both curves, tampered copies, PLC logs
// good and broken), offline verification, and the handle resolver service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_dns_server.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

// Reads the file anew on each call. If it is missing or malformed, parse throws and the test
// fails, rather than going on with an empty list.
nlohmann::json Accounts() {
  std::ifstream in(FixtureTrustDir() + "/accounts.json");
  return nlohmann::json::parse(in);
}

// The DID of the first account with this name. An unknown name gives an empty string and no
// failure here, so callers must use names that accounts.json holds.
std::string DidOf(const std::string& name) {
  for (const auto& a : Accounts()) {
    if (a["name"] == name) return a["did"];
  }
  return "";
}

class VerifyWhoisTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // net is a fixture member, built before SetUp runs, so its address is known by now. A test may
    // still replace the entry before it calls Run.
    env["KELPO_PLC_HOST"] = net.PlcUrl();
  }

  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  FakeNetwork net;
};

// Every fixture file: a good one (or one that is another account's, verified as that
// account's) exits 0 with the valid line; a tampered one exits 1 naming the fault.
TEST_F(VerifyWhoisTest, VerifyEachFixtureFile) {
  struct Case {
    const char* car;
    int status;
    // Looked for anywhere in the output, not just at its start, since the verdict on the tree
    // comes after the one on the signature.
    std::string line;
  };
  const Case cases[] = {
      {"k256-good.car", 0, "signature valid (secp256k1 key did:key:zQ3s"},
      {"p256-good.car", 0, "signature valid (P-256 key did:key:zDna"},
      {"tampered-did.car", 0, "signature valid (secp256k1 key"},
      {"tampered-other-key.car", 1, "signature invalid: commit signature: signature does not match"},
      {"tampered-high-s.car", 1, "signature invalid: commit signature: high-S signature"},
      {"tampered-layer.car", 1, "tree invalid: key \"com.example.thing/"},
      {"tampered-missing-record.car", 1, "tree invalid: record block missing for \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.car);
    RunResult r = Run({"verify", FixtureTrustDir() + "/" + c.car});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    // The record count is part of the line for the tampered files too, even when the tree is
    // invalid.
    EXPECT_NE(r.out.find(" records, "), std::string::npos) << r.out;
  }
}

TEST_F(VerifyWhoisTest, VerifyOfflineChecksAllButTheSignature) {
  // Replaces the local directory's address with one where nothing answers, so the key cannot be
  // looked up.
  env["KELPO_PLC_HOST"] = "http://127.0.0.1:1";
  RunResult r = Run({"verify", FixtureTrustDir() + "/k256-good.car"});
  // A signature that could not be checked counts as a failure, although the tree is valid.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("signature not checked (offline): resolving DID ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("; tree valid; 4 records, "), std::string::npos) << r.out;
}

TEST_F(VerifyWhoisTest, VerifyAnAccountThroughItsPds) {
  RunResult good = Run({"verify", DidOf("k256-good")});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out.rfind("signature valid (secp256k1 key ", 0), 0u) << good.out;

  struct Case {
    const char* account;
    std::string error;
  };
  // tampered-did.car passes as a file in VerifyEachFixtureFile, where no account is expected. Here
  // the account is named first, so a repository that carries another DID is refused.
  const Case cases[] = {
      {"tampered-did", "is not the account's (" + DidOf("tampered-did") + ")"},
      {"tampered-other-key", "signature invalid: commit signature: signature does not match"},
      {"tampered-high-s", "high-S"},
      {"tampered-layer", "tree invalid: key"},
      // A fetched repository is unpacked before it is verified; unpacking names the block.
      {"tampered-missing-record", "error getting record bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    RunResult r = Run({"verify", DidOf(c.account)});
    EXPECT_EQ(r.status, 1);
    // For an account the fault goes to standard error and standard output stays empty; for a file
    // the verdict is on standard output even when it is bad.
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(VerifyWhoisTest, WhoisShowsBothHandleChecksTheDocumentAndTheChain) {
  // The DNS and HTTPS lookups get no answer for this name, as the lines expected below show, so
  // this service is what lets the handle resolve and be verified.
  env["KELPO_HANDLE_RESOLVER"] = net.PdsUrl();
  RunResult r = Run({"whois", "k256.kelpo.test"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string did = DidOf("k256-good");
  for (const std::string& line : std::vector<std::string>{
           "DID: " + did,
           "Handle: k256.kelpo.test (verified both ways)",
           "  DNS TXT _atproto.k256.kelpo.test: no answer (",
           "  HTTPS https://k256.kelpo.test/.well-known/atproto-did: no answer (",
           "  Resolver service: " + did,
           "Also known as: at://k256.kelpo.test",
           "Verification method " + did + "#atproto (Multikey): secp256k1 did:key:zQ3s",
           "PDS: " + net.PdsUrl(),
           "PLC operation log: chain holds (3 operations)",
           "  2024-02-09T12:00:00.000Z handle at://first.kelpo.test -> at://k256.kelpo.test",
       }) {
    // The newline put before both texts ties the match to the start of a line, the first line
    // included. The end stays open, so the reason after "no answer (" may vary. The order of the
    // lines is not checked.
    EXPECT_NE(("\n" + r.out).find("\n" + line), std::string::npos) << line << "\n" << r.out;
  }

  RunResult json = Run({"whois", "--json", did});
  ASSERT_EQ(json.status, 0) << json.err;
  // j is not const, so operator[] on a key that is absent yields null and the comparison fails; on
  // a const value that would be undefined behaviour. The ASSERT before it keeps a failed run's
  // output from being parsed.
  auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["handle"]["handle"], "k256.kelpo.test");
  EXPECT_EQ(j["handle"]["verified"], true);
  EXPECT_TRUE(j["handle"]["dns"].contains("error"));
  EXPECT_TRUE(j["handle"]["https"].contains("error"));
  EXPECT_EQ(j["handle"]["resolver"]["did"], did);
  EXPECT_EQ(j["verificationMethods"][0]["curve"], "secp256k1");
  EXPECT_EQ(j["plc"]["chainHolds"], true);
  EXPECT_EQ(j["plc"]["operations"].size(), 3u);
}

TEST_F(VerifyWhoisTest, WhoisShowsABrokenChainAsBroken) {
  // Three different faults, one expectation: the summary line says the chain is broken, an
  // operation carries its own mark, and the report is still printed though the status is 1.
  for (const char* account : {"plc-broken-prev", "plc-bad-signature", "plc-wrong-genesis"}) {
    SCOPED_TRACE(account);
    RunResult r = Run({"whois", DidOf(account)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("PLC operation log: chain BROKEN: operation "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[BROKEN: "), std::string::npos) << r.out;
  }
  // Without a resolver the handle does not verify, and whois says so.
  RunResult r = Run({"whois", DidOf("p256-good")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Handle: p256.kelpo.test (NOT verified: it does not resolve to this DID)"),
            std::string::npos)
      << r.out;
  // The key type differs from the Multikey of the k256 account, yet the key is shown in the same
  // form: curve name, then did:key.
  EXPECT_NE(r.out.find("(EcdsaSecp256r1VerificationKey2019): P-256 did:key:zDna"), std::string::npos)
      << r.out;
  // This identifier is well formed but not in the directory, so the error is "DID not found";
  // did:plc:abc in the next test is turned down as not valid.
  RunResult bad = Run({"whois", "did:plc:kelpounknown222222222222"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Error: resolving DID did:plc:kelpounknown222222222222: DID not found"),
            std::string::npos)
      << bad.err;
}

// An account not found fails the whole command: its "Error:" line goes to standard error,
// as every sub-command's does, and what was answered on the way stays the report's.
TEST_F(VerifyWhoisTest, WhoisSaysAnAccountNotFoundOnStandardError) {
  // Must live until the last Run below, because each process is given its address.
  kelpo::testing::FakeDnsServer dns;
  env["KELPO_DNS_SERVER"] = dns.Address();
  env["KELPO_IDENTITY_TIMEOUT"] = "5";
  struct Case {
    std::vector<std::string> args;
    std::string err;  // the start of standard error's last line
    std::string out;  // the start of standard output: the report's lines
  };
  // A malformed DID, an unknown DID, a handle that resolves to nothing, and the malformed DID
  // again with --json, where the JSON report is still begun on standard output while the error
  // goes to standard error.
  const Case cases[] = {
      {{"whois", "did:plc:abc"}, "Error: resolving DID did:plc:abc: not a valid did:plc identifier",
       "DID: did:plc:abc\n"},
      {{"whois", "did:plc:kelpounknown222222222222"},
       "Error: resolving DID did:plc:kelpounknown222222222222: DID not found",
       "DID: did:plc:kelpounknown222222222222\n"},
      {{"whois", "nobody.kelpo.test"}, "Error: handle nobody.kelpo.test does not resolve to a DID",
       "Handle: nobody.kelpo.test (NOT verified: it resolves to no DID)\n"},
      {{"whois", "--json", "did:plc:abc"},
       "Error: resolving DID did:plc:abc: not a valid did:plc identifier", "{\"query\":\"did:plc:abc\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    // The added newline lets an "Error: " on the very first line match too, and it cancels the
    // newline in the pattern, so `last` is also the index in r.err. For "note\nError: x" both are
    // 5.
    const size_t last = ("\n" + r.err).rfind("\nError: ");
    ASSERT_NE(last, std::string::npos) << r.err;
    // find gives the first occurrence, so equality with `last` means that the message starts the
    // last error line and has not appeared before it.
    EXPECT_EQ(r.err.find(c.err), last) << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kelpo

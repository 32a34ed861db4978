// Verification and identity in the real program: a verified load logs its line, a
// tampered repository is refused and nothing is shown, and whois shows the handle's DNS
// and HTTPS answers apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

// Drives the program through its command line pane and judges it by the text on screen. Each test
// looks up an account's DID by its fixture name, starts the program, focuses the command line,
// runs one command and waits for a title or log line that marks the result. Only then are the
// other lines checked, since the screen changes while the command works.
#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// Gives an empty string for a name that accounts.json doesn't list.
std::string DidOf(const std::string& name) {
  auto accounts = nlohmann::json::parse(ReadTextFile(testing::FixtureTrustDir() + "/accounts.json"));
  for (const auto& a : accounts) {
    if (a["name"] == name) return a["did"];
  }
  return "";
}

// Wide enough for the verification line, tall enough for the whole whois answer.
ProgramOptions Roomy() {
  ProgramOptions o;
  o.width = 200;
  o.height = 150;
  o.handleResolver = true;
  return o;
}

bool HasLineStarting(const Screen& s, const std::string& start) {
  auto log = LogLines(s);
  // `rfind(start, 0)` can match only at position 0, so this is a prefix test; the varying rest of
  // a line is ignored.
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

TEST(Trust, AVerifiedLoadLogsItsLine) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Roomy());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string did = DidOf("k256-good");
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.WaitForLogTail({"Retrieved: " + did + " (" + did + ")"})) << k.Dump();
  // Secp256k1 keys written as did:key begin with zQ3s, so this pins the key type and not one
  // particular key.
  EXPECT_TRUE(HasLineStarting(k.Cells(), "signature valid (secp256k1 key did:key:zQ3s")) << k.Dump();
  auto log = LogLines(k.Cells());
  // Guards the index below: with fewer than two lines, the unsigned `size() - 2` would wrap
  // around.
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[log.size() - 2].find("; tree valid; 4 records, "), std::string::npos) << k.Dump();
}

TEST(Trust, ATamperedRepositoryIsRefused) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Roomy());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string did = DidOf("tampered-did");
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return HasLineStarting(s, "repository verification failed: commit did ");
  })) << k.Dump();
  // Checked after the refusal is logged, because the same title before that would prove nothing.
  EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded") << k.Dump();
}

TEST(Trust, WhoisShowsBothHandleChecks) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Roomy());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string did = DidOf("k256-good");
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("whois k256.kelpo.test"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return HasLineStarting(s, "PLC operation log: chain holds (3 operations)");
  })) << k.Dump();
  // One capture serves all the checks below, so they describe the same moment.
  const Screen s = k.Cells();
  EXPECT_TRUE(HasLineStarting(s, "Handle: k256.kelpo.test (verified both ways)")) << k.Dump();
  // The prefix stops at the bracket, which leaves the reason for the missing answer open.
  EXPECT_TRUE(HasLineStarting(s, "  DNS TXT _atproto.k256.kelpo.test: no answer (")) << k.Dump();
  EXPECT_TRUE(HasLineStarting(s, "  HTTPS https://k256.kelpo.test/.well-known/atproto-did: no answer ("))
      << k.Dump();
  EXPECT_TRUE(HasLineStarting(s, "  Resolver service: " + did)) << k.Dump();
  EXPECT_TRUE(HasLineStarting(s, "DID: " + did)) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

// dns_server as a process sees it: `kelpo whois` asks the configured name server for the
// handle's _atproto TXT record, and a dns_server that is no host:port ends start-up.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_dns_server.h"
#include "support/fake_lexicon_pds.h"
#include "support/program_test.h"
#include "support/run_process.h"
#include "support/schema_records.h"

namespace kelpo {
namespace {

using kelpo::testing::RunResult;

// Both tests hand their settings to the program through `env`, which has to be filled before the
// run it is meant for.
class DnsServerTest : public kelpo::testing::ProgramTest {
 protected:
  RunResult Kelpo(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }
};

TEST_F(DnsServerTest, WhoisAsksTheConfiguredNameServerForTheHandle) {
  kelpo::testing::FakeDnsServer dns;
  kelpo::testing::FakeLexiconPds pds;
  const std::string handle = "lexicons.kelpo.test";
  pds.SetHandle(handle);
  // An AT Protocol handle is looked up as a TXT record under `_atproto.`, whose text is `did=`
  // followed by the DID.
  dns.SetTxt("_atproto." + handle, {"did=" + std::string(kelpo::testing::kLexiconAuthorityDid)});
  env["KELPO_DNS_SERVER"] = dns.Address();
  // The same fake stands in for the PLC directory, so the lookup of the DID stays on this machine
  // as well.
  env["KELPO_PLC_HOST"] = pds.Url();
  env["KELPO_IDENTITY_TIMEOUT"] = "5";
  RunResult r = Kelpo({"whois", "--json", handle});
  // Parsing without exceptions turns bad output into a discarded value, so the assertion below can
  // show both streams.
  const auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out << r.err;
  EXPECT_EQ(doc["did"], kelpo::testing::kLexiconAuthorityDid);
  EXPECT_EQ(doc["handle"]["dns"]["did"], kelpo::testing::kLexiconAuthorityDid);
  // A handle is verified when DNS leads to the DID and the DID's document names the handle in
  // turn, which is why the fake was given the handle too.
  EXPECT_EQ(doc["handle"]["verified"], true);
  const auto asked = dns.AskedNames();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "_atproto." + handle), asked.end());
}

// No fake server is started, as the setting is refused before any lookup. The error has to be the
// last thing on standard error, after whatever start-up printed.
TEST_F(DnsServerTest, AnAddressThatIsNoHostAndPortEndsStartUp) {
  env["KELPO_DNS_SERVER"] = "udp://somewhere";
  RunResult r = Kelpo({"whois", "alice.kelpo.test"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("Error: invalid dns_server setting \"udp://somewhere\": expected host:port\n"))
      << r.err;
}

}  // namespace
}  // namespace kelpo

// TXT lookups sent to one name server: its answers read, "no such name" as no values, and a
// hostile or silent server ending in a clear error within the deadline.
#include "atproto/identity/udp_txt_resolver.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_dns_server.h"

namespace kelpo::atproto {
namespace {

using namespace std::chrono_literals;
using kelpo::testing::FakeDnsServer;

// The server must outlive the lookups made through the resolver, which knows it only by address.
// The default timeout is long so that a slow machine does not fail tests that expect an answer.
std::shared_ptr<TxtResolver> Resolver(const FakeDnsServer& server,
                                      std::chrono::milliseconds timeout = 10s) {
  return NewUdpTxtResolver(ParseDnsServer(server.Address()).value(), timeout);
}

TEST(UdpTxtResolver, AnswersTheRecordsSetAndNothingForOtherNames) {
  FakeDnsServer server;
  // A DNS character-string holds at most 255 bytes, so 600 become 255 + 255 + 90. The resolver has
  // to join them again into one value.
  const std::string longValue(600, 'v');  // split into three character-strings
  server.SetTxt("_lexicon.example.kelpo.test", {"did=did:plc:abc", longValue});
  auto resolver = Resolver(server);
  // The capital E must make no difference: the record is found, and the server's list below shows
  // the name in lower case.
  auto found = resolver->LookupTXT("_lexicon.Example.kelpo.test");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, (std::vector<std::string>{"did=did:plc:abc", longValue}));
  // A name that does not exist is a success with no values, which lets a caller tell "no record"
  // from a lookup that failed.
  auto none = resolver->LookupTXT("_lexicon.other.kelpo.test");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(server.AskedNames(),
            (std::vector<std::string>{"_lexicon.example.kelpo.test", "_lexicon.other.kelpo.test"}));
}

TEST(UdpTxtResolver, ADatagramAnsweringAnotherQueryIsIgnored) {
  FakeDnsServer server;
  server.SetTxt("_atproto.alice.kelpo.test", {"did=did:plc:alice"});
  // The stray datagram comes before the real answer, so the resolver must pass over it and go on
  // waiting, neither returning its content nor giving up.
  server.SetTurn(FakeDnsServer::Turn::StrayFirst);
  auto found = Resolver(server)->LookupTXT("_atproto.alice.kelpo.test");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(*found, std::vector<std::string>{"did=did:plc:alice"});
}

// The kinds differ on purpose: an answer over the size limit is CheckFailed, while one that is
// malformed or cut short is InvalidInput. Each message also names the domain that was looked up.
TEST(UdpTxtResolver, HostileAnswersAreClearErrors) {
  const struct {
    FakeDnsServer::Turn turn;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {FakeDnsServer::Turn::Malformed, ErrorKind::InvalidInput,
       "DNS lookup of _lexicon.x.kelpo.test: malformed DNS answer"},
      {FakeDnsServer::Turn::Huge, ErrorKind::CheckFailed,
       "DNS lookup of _lexicon.x.kelpo.test: answer exceeds 16384 bytes"},
      {FakeDnsServer::Turn::Truncated, ErrorKind::InvalidInput,
       "DNS lookup of _lexicon.x.kelpo.test: DNS answer was truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new server for each case keeps one turn from affecting the next. It does hold a matching
    // record, so the error can come only from the way it answers.
    FakeDnsServer server;
    server.SetTxt("_lexicon.x.kelpo.test", {"did=did:plc:abc"});
    server.SetTurn(c.turn);
    auto found = Resolver(server)->LookupTXT("_lexicon.x.kelpo.test");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, c.kind);
    EXPECT_EQ(found.error().message, c.message);
  }
}

TEST(UdpTxtResolver, ASilentServerEndsTheLookupAtItsDeadline) {
  FakeDnsServer server;
  server.SetTurn(FakeDnsServer::Turn::Silent);
  // steady_clock is not moved by changes to the system time, so the measured span can be compared
  // with the deadline.
  const auto start = std::chrono::steady_clock::now();
  auto found = Resolver(server, 2500ms)->LookupTXT("_lexicon.x.kelpo.test");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, ErrorKind::Unreachable);
  EXPECT_EQ(found.error().message, "DNS lookup of _lexicon.x.kelpo.test: no answer from the name server " +
                                       server.Address());
  // The lower bound shows that the resolver uses its whole time before it reports the server
  // unreachable.
  EXPECT_GE(took, 2500ms);
  EXPECT_LT(took, 60s);  // a generous bound: it ends
  // Sent again while no answer came (the server may still be reading the second one).
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (server.Queries() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  // At least two queries means that the resend interval must stay shorter than the 2500 ms allowed
  // here; a longer one would fail this check.
  EXPECT_GE(server.Queries(), 2);
}

TEST(UdpTxtResolver, APortWhereNothingListensFailsAtOnce) {
  std::string address;
  {
    // The inner block destroys the server before the lookup starts. The address is copied out
    // first, as the text is still needed for the call and for the expected message.
    FakeDnsServer gone;  // its port, free again once it is gone
    address = gone.Address();
  }
  const auto start = std::chrono::steady_clock::now();
  // The timeout of 30s is above the 20s bound checked at the end, so passing shows that the
  // refusal ended the lookup and not the deadline. UDP has no handshake, so the refusal is known
  // only once something has been sent.
  auto found = NewUdpTxtResolver(ParseDnsServer(address).value(), 30s)->LookupTXT("_lexicon.x.kelpo.test");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, ErrorKind::Unreachable);
  EXPECT_EQ(found.error().message,
            "DNS lookup of _lexicon.x.kelpo.test: no name server at " + address + " (connection refused)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // well before the deadline
}

TEST(UdpTxtResolver, NamesDnsCannotCarryAreRefusedBeforeAnythingIsSent) {
  FakeDnsServer server;
  // An empty name, an empty label between two dots, and a label of 64 bytes where DNS allows 63.
  for (const std::string& name : {std::string(""), std::string("a..b"), std::string(64, 'a') + ".test"}) {
    auto found = Resolver(server)->LookupTXT(name);
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error().kind, ErrorKind::InvalidInput);
  }
  // The same server is used for all three names, so zero covers them all: the names are checked
  // before a datagram goes out.
  EXPECT_EQ(server.Queries(), 0);
}

TEST(DnsServerAddress, ParsesHostAndPort) {
  const struct {
    std::string text;
    // nullopt marks text that must be refused. Without a port the result is 53; ports 0 and 65536
    // lie just outside the valid range of 1 to 65535. An IPv6 address needs brackets, since in
    // "::1" the last colon could also start a port.
    std::optional<std::pair<std::string, uint16_t>> want;
  } cases[] = {
      {"127.0.0.1:5353", std::pair<std::string, uint16_t>{"127.0.0.1", 5353}},
      {"10.0.0.1", std::pair<std::string, uint16_t>{"10.0.0.1", 53}},
      {"[::1]:53", std::pair<std::string, uint16_t>{"::1", 53}},
      {"[fd00::2]", std::pair<std::string, uint16_t>{"fd00::2", 53}},
      {"dns.internal:8053", std::pair<std::string, uint16_t>{"dns.internal", 8053}},
      {"", std::nullopt},
      {":53", std::nullopt},
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:53x", std::nullopt},
      {"::1", std::nullopt},
      {"[::1", std::nullopt},
      {"[::1]x", std::nullopt},
      {"a b:53", std::nullopt},
      {"http://x:53", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseDnsServer(c.text);
    ASSERT_EQ(parsed.has_value(), c.want.has_value());
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, "expected host:port");
      // A refused address has no host or port to compare, so the case ends here.
      continue;
    }
    EXPECT_EQ(parsed->host, c.want->first);
    EXPECT_EQ(parsed->port, c.want->second);
  }
  // The parsed host is "::1" without brackets; Text() has to put them back so that its result can
  // be parsed again.
  EXPECT_EQ(ParseDnsServer("[::1]:53")->Text(), "[::1]:53");
}

}  // namespace
}  // namespace kelpo::atproto

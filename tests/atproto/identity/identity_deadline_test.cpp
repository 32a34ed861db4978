// The identity directory against servers that trickle their answers: a DID document, a
// well-known answer or a did:web document that never completes ends at the request
// deadline with a clear error, never hanging the lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "atproto/identity/identity.h"
#include "atproto/local_server.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::LocalServer;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kDid = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";

class NoTxt : public TxtResolver {
 public:
  Result<std::vector<std::string>> LookupTXT(const std::string&) override {
    return std::vector<std::string>{};
  }
};

// Two bytes every 100 ms, for ever: always moving, so only a deadline ends it.
void Trickle(httplib::Response& res) {
  res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
    std::this_thread::sleep_for(100ms);
    return sink.write("  ", 2);
  });
}

class IdentityDeadline : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Http().Get(R"(/(did:plc:[^/]+))", [](const httplib::Request&, httplib::Response& res) {
      Trickle(res);
    });
    server.Http().Get(R"(/handles/([^/]+)/\.well-known/atproto-did)",
                      [](const httplib::Request&, httplib::Response& res) { Trickle(res); });
  }

  Directory Make(std::chrono::milliseconds deadline) {
    DirectoryOptions options;
    options.plcHost = server.Url();
    options.wellKnownURL = [this](const Handle& h) {
      return server.Url("/handles/" + h.Normalized() + "/.well-known/atproto-did");
    };
    HttpOptions http;
    http.lowSpeedTime = 60s;
    http.totalTimeout = deadline;
    return Directory(NewCurlHttpClient(http), std::make_shared<NoTxt>(), std::move(options));
  }

  LocalServer server;
};

TEST_F(IdentityDeadline, TricklingAnswersEndAtTheDeadline) {
  struct Case {
    const char* id;
    std::string error;
  } cases[] = {
      {kDid, std::string("resolving DID ") + kDid + ": no complete answer within 1 s"},
      {"alice.test", "resolving handle alice.test: DNS: no did= TXT record at _atproto.alice.test; "
                     "HTTPS: no complete answer within 1 s"},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    auto identity = Make(1000ms).LookupIdentifier(*ParseAtIdentifier(c.id), {});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(identity.has_value()) << c.id;
    EXPECT_EQ(identity.error().message, c.error);
    EXPECT_GE(elapsed, 900ms) << c.id;
    EXPECT_LT(elapsed, 4s) << c.id;
  }
}

// The directory the program makes carries the deadline it is given.
TEST_F(IdentityDeadline, DefaultDirectoryUsesItsRequestTimeout) {
  const auto start = std::chrono::steady_clock::now();
  auto identity = DefaultDirectory(server.Url(), 1500ms).LookupIdentifier(*ParseAtIdentifier(kDid), {});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(identity.has_value());
  EXPECT_THAT(identity.error().message, HasSubstr("no complete answer within 1500 ms"));
  EXPECT_LT(elapsed, 5s);
}

}  // namespace
}  // namespace kelpo::atproto

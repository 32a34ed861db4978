// XRPC queries and the repository download against a local server: success,
// protocol error answers, rate limits, dead and stalling servers, cancellation.
#include "atproto/net/xrpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "atproto/local_server.h"
#include "atproto/temp_dir.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::ClosedPort;
using kelpo::testing_support::LocalServer;
using kelpo::testing_support::ReadFile;
using kelpo::testing_support::TempDir;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The tests dereference the result of ParseDID on this text without a check, so it has to stay
// well formed: 24 characters after "did:plc:".
constexpr const char* kDid = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";

// For answers that come at once: limits with room for a loaded machine.
std::shared_ptr<HttpClient> QuickHttp() {
  HttpOptions options;
  options.connectTimeout = std::chrono::seconds(10);
  options.lowSpeedTime = std::chrono::seconds(30);
  return NewCurlHttpClient(options);
}

// For the cases of the stall limit: a transfer that does not move ends after a second.
std::shared_ptr<HttpClient> StallHttp() {
  // The limits belong to the client and not to a single request, so a test that needs both kinds
  // holds two clients.
  HttpOptions options;
  options.connectTimeout = std::chrono::seconds(10);
  options.lowSpeedTime = std::chrono::seconds(1);
  return NewCurlHttpClient(options);
}

TEST(XrpcError, TextsFollowTheAnswer) {
  // The text starts with the status. The error name follows if the body is a JSON object with a
  // string under "error", and the message follows the name if it is not empty; a message without a
  // name is dropped. The time is added just for status 429 with a numeric reset header, so 503
  // with the same header shows none.
  struct Case {
    long status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
  } cases[] = {
      {400,
       R"({"error":"InvalidRequest","message":"bad did"})",
       {},
       "XRPC ERROR 400: InvalidRequest: bad did"},
      {404, R"({"error":"RepoNotFound"})", {}, "XRPC ERROR 404: RepoNotFound"},
      {400, R"({"error":"InvalidRequest","message":""})", {}, "XRPC ERROR 400: InvalidRequest"},
      {500, "", {}, "XRPC ERROR 500"},
      {502, "<html><body>Bad Gateway</body></html>", {}, "XRPC ERROR 502"},
      {500, R"({"message":"no name"})", {}, "XRPC ERROR 500"},
      {500, R"({"error":42})", {}, "XRPC ERROR 500"},
      {500, R"(["error"])", {}, "XRPC ERROR 500"},
      {429,
       R"({"error":"RateLimitExceeded","message":"Rate Limit Exceeded"})",
       {{"ratelimit-reset", "1767225600"}},
       "XRPC ERROR 429: RateLimitExceeded: Rate Limit Exceeded (throttled until "
       "2026-01-01T00:00:00Z)"},
      {429,
       "",
       {{"ratelimit-reset", "1767225600"}},
       "XRPC ERROR 429 (throttled until 2026-01-01T00:00:00Z)"},
      {429, R"({"error":"RateLimitExceeded"})", {}, "XRPC ERROR 429: RateLimitExceeded"},
      {429, "", {{"ratelimit-reset", "soon"}}, "XRPC ERROR 429"},
      {503, "", {{"ratelimit-reset", "1767225600"}}, "XRPC ERROR 503"},
      // Control characters of the server's (C0, DEL, C1) never reach a terminal.
      {400,
       R"({"error":"Bad\u001b]0;owned\u0007","message":"x\u009b2Jy\u007f é"})",
       {},
       "XRPC ERROR 400: Bad?]0;owned?: x?2Jy? é"},
  };
  for (const auto& c : cases) {
    // In the last case U+009B takes two bytes in UTF-8 but turns into one question mark, while the
    // é, also two bytes, stays. The replacement thus works on characters and not on bytes.
    HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    response.headers = c.headers;
    EXPECT_EQ(XrpcErrorFromResponse(response).message, c.text) << c.status << " " << c.body;
  }
}

TEST(XrpcError, RetryAfterCountsFromNow) {
  HttpResponse response;
  response.status = 429;
  // This header gives seconds from now and not a point in time, so the result depends on the
  // clock. The pattern checks the form of the date, and it must match the whole text.
  response.headers = {{"retry-after", "30"}};
  EXPECT_THAT(XrpcErrorFromResponse(response).message,
              MatchesRegex(R"(XRPC ERROR 429 \(throttled until 20[0-9-]+T[0-9:]+Z\))"));
}

TEST(Xrpc, QueryBuildsUrlAndReturnsBody) {
  LocalServer server;
  server.Http().Get(
      "/xrpc/com.example.echo", [](const httplib::Request& req, httplib::Response& res) {
        // The handler sends back the decoded parameters, so an error in the client's escaping
        // shows up in the body.
        res.set_content(req.get_param_value("q") + "|" + req.get_param_value("did"), "text/plain");
      });
  // The base URL ends in a slash here, and the expected URL still has a single one before "xrpc".
  XrpcClient client(server.Url("/"), QuickHttp());
  // A space becomes %20 and not a plus sign; &, = and / are escaped so that they cannot split the
  // query or the path, and é gives its two UTF-8 bytes, %C3%A9. The parameters keep the order in
  // which they were given.
  EXPECT_EQ(client.QueryURL("com.example.echo", {{"q", "a b&c=d/é"}, {"did", kDid}}),
            server.Url("/xrpc/com.example.echo?q=a%20b%26c%3Dd%2F%C3%A9&did=did%3Aplc%3A"
                       "ewvi7nxzyoun6zhxrhs64oiz"));
  auto body = client.Query("com.example.echo", {{"q", "a b&c=d/é"}, {"did", kDid}}, {});
  ASSERT_TRUE(body.has_value()) << body.error().message;
  EXPECT_EQ(*body, std::string("a b&c=d/é|") + kDid);

  // The error is about the name itself and not a 404, which the server would give for a method it
  // does not know.
  auto bad = client.Query("not a method", {}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid XRPC method name: not a method");
}

TEST(Xrpc, ErrorAnswersAndFailedRequests) {
  LocalServer server;
  server.Http().Get("/xrpc/com.example.bad", [](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    res.set_content(
        R"({"error":"InvalidRequest","message":"Error: Params must have the property \"did\""})",
        "application/json");
  });
  server.Http().Get(
      "/xrpc/com.example.limited", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("RateLimit-Limit", "3000");
        // The name is written in another letter case than in the tests above, and the reset time
        // must still be found.
        res.set_header("RateLimit-Reset", "1767225600");
        res.set_content(R"({"error":"RateLimitExceeded","message":"Rate Limit Exceeded"})",
                        "application/json");
      });
  server.Http().Get("/xrpc/com.example.crash",
                    [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.Http().Get("/xrpc/com.example.big", [](const httplib::Request&, httplib::Response& res) {
    // The body of 5000 bytes is over the 4096 that the loop below passes as the limit.
    res.set_content(std::string(5000, 'b'), "application/json");
  });
  server.Http().Get("/xrpc/com.example.stall",
                    [&](const httplib::Request&, httplib::Response& res) {
                      server.Stall();
                      res.set_content("{}", "application/json");
                    });
  XrpcClient client(server.Url(), QuickHttp());
  XrpcClient stalling(server.Url(), StallHttp());
  // The start of the text shows where it went wrong: "XRPC ERROR" means that the server answered,
  // "request failed" that no usable answer came. No handler is set for com.example.missing, so it
  // gets the server's plain 404 without a JSON body.
  struct Case {
    std::string method;
    std::string error;
    bool stallLimit = false;  // asked with the short stall limit
  } cases[] = {
      {"com.example.bad",
       "XRPC ERROR 400: InvalidRequest: Error: Params must have the property \"did\""},
      {"com.example.limited",
       "XRPC ERROR 429: RateLimitExceeded: Rate Limit Exceeded (throttled until "
       "2026-01-01T00:00:00Z)"},
      {"com.example.crash", "XRPC ERROR 500"},
      {"com.example.missing", "XRPC ERROR 404"},
      {"com.example.big", "request failed: response body exceeds 4096 bytes"},
      {"com.example.stall", "request failed: transfer stalled: less than 1 bytes/s for 1 s", true},
  };
  for (const auto& c : cases) {
    // Just the stall case uses the one second client; the others would risk a false timeout on a
    // loaded machine.
    auto body = (c.stallLimit ? stalling : client).Query(c.method, {}, {}, 4096);
    ASSERT_FALSE(body.has_value()) << c.method;
    EXPECT_EQ(body.error().message, c.error);
  }

  XrpcClient dead("http://127.0.0.1:" + std::to_string(ClosedPort()), QuickHttp());
  auto refused = dead.Query("com.example.any", {}, {});
  ASSERT_FALSE(refused.has_value());
  // The middle of the text comes from the HTTP client, so the test fixes the start and the address
  // alone.
  EXPECT_THAT(refused.error().message, StartsWith("request failed: "));
  EXPECT_THAT(refused.error().message, HasSubstr("127.0.0.1"));
}

// A CAR header (one root) followed by `size` bytes of blocks that nothing here reads.
std::string CarWithFiller(size_t size) {
  std::string car = ReadFile(fs::path(KELPO_SOURCE_DIR) / "tests/fixtures/repos/empty.car");
  // The cast keeps the low eight bits: byte 0 is 0, byte 1 is 7, and byte 512 is 1 where the plain
  // sequence would be back at 0. The content repeats after 128 KiB, so a lost block of 512 bytes
  // shows.
  for (size_t i = 0; i < size; ++i) car += static_cast<char>(i * 7 + (i >> 9));
  return car;
}

TEST(Xrpc, GetRepoStreamsTheCarIntoPlace) {
  LocalServer server;
  // The body must begin as a CAR does (checked as it arrives); the rest is up to validate.
  const std::string car = CarWithFiller(2 << 20);
  // The handler writes this on the server's thread; the test reads it after GetRepo has returned,
  // when the answer is complete.
  std::string askedDid;
  server.Http().Get("/xrpc/com.atproto.sync.getRepo",
                    [&](const httplib::Request& req, httplib::Response& res) {
                      askedDid = req.get_param_value("did");
                      res.set_content(car, "application/vnd.ipld.car");
                    });
  TempDir dir;
  fs::path dest = dir.Path() / (std::string(kDid) + ".car");
  std::ofstream(dest) << "an older download";
  XrpcClient client(server.Url(), QuickHttp());
  auto done = client.GetRepo(*ParseDID(kDid), dest, {});
  ASSERT_TRUE(done.has_value()) << done.error().message;
  EXPECT_EQ(askedDid, kDid);
  EXPECT_EQ(ReadFile(dest), car);
  // The older file was replaced, and no temporary file is left beside it.
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(Xrpc, GetRepoFailuresLeaveNoFile) {
  LocalServer server;
  server.Http().Get(
      "/xrpc/com.atproto.sync.getRepo", [&](const httplib::Request& req, httplib::Response& res) {
        // The DID chooses the answer: the a's get a 400 with an error name, the b's a 429 without
        // a body, and all others a stall. The last two cases share that stall and differ in what
        // ends it.
        std::string did = req.get_param_value("did");
        if (did == "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa") {
          res.status = 400;
          res.set_content(
              R"({"error":"RepoNotFound","message":"Could not find repo for DID: )" + did + "\"}",
              "application/json");
        } else if (did == "did:plc:bbbbbbbbbbbbbbbbbbbbbbbb") {
          res.status = 429;
          res.set_header("RateLimit-Reset", "1767225600");
        } else {
          server.Stall();
          res.set_content("late", "application/vnd.ipld.car");
        }
      });
  TempDir dir;
  XrpcClient client(server.Url(), QuickHttp());
  XrpcClient stalling(server.Url(), StallHttp());
  // Just the last case counts here: its callback says yes at the third poll, well before the 30
  // second stall limit of the client it uses.
  int polls = 0;
  struct Case {
    std::string did;
    CancelFn cancelled;
    std::string error;
    bool stallLimit = false;  // asked with the short stall limit
  } cases[] = {
      {"did:plc:aaaaaaaaaaaaaaaaaaaaaaaa",
       {},
       "XRPC ERROR 400: RepoNotFound: Could not find repo for DID: "
       "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa"},
      {"did:plc:bbbbbbbbbbbbbbbbbbbbbbbb",
       {},
       "XRPC ERROR 429 (throttled until 2026-01-01T00:00:00Z)"},
      {"did:plc:cccccccccccccccccccccccc",
       {},
       "request failed: transfer stalled: less than 1 bytes/s for 1 s",
       true},
      {"did:plc:dddddddddddddddddddddddd", [&] { return ++polls > 2; },
       "request failed: request cancelled"},
  };
  for (const auto& c : cases) {
    // Each case has a target named after its own DID, so no case can hide or overwrite what
    // another left.
    auto done = (c.stallLimit ? stalling : client).GetRepo(*ParseDID(c.did), dir.Path() / (c.did + ".car"), c.cancelled);
    ASSERT_FALSE(done.has_value()) << c.did;
    EXPECT_EQ(done.error().message, c.error);
  }
  // Checked once after all four, so a file left by any of them fails the test.
  EXPECT_EQ(dir.Count(), 0u);

  fs::path nowhere = dir.Path() / "missing" / "x.car";
  auto unwritable = client.GetRepo(*ParseDID(kDid), nowhere, {});
  ASSERT_FALSE(unwritable.has_value());
  // The text has no "request failed" in front, since the fault is the local file and not the
  // request. The handler would stall for this DID, and the open error comes instead.
  EXPECT_EQ(unwritable.error().message, "open " + nowhere.string() + ": No such file or directory");
}

}  // namespace
}  // namespace kelpo::atproto

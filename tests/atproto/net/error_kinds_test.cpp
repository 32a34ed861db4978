// The kinds errors get where they start in the transport: libcurl's codes, HTTP statuses and
// XRPC error names, and real transfers against a local server.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "atproto/net/http.h"
#include "atproto/local_server.h"
#include "atproto/net/xrpc.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::ClosedPort;
using kelpo::testing_support::LocalServer;

// Pins the mapping from transport failures to ErrorKind at three levels. Two tables feed libcurl
// codes and hand-built HTTP responses straight to the mapping functions, with no network involved.
// The last test then provokes real failures against a LocalServer and a closed port, to show that
// the same kinds come out of the HTTP client and survive the XRPC client's wrapping.
constexpr const char* kAlice = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";

TEST(ErrorKindOrigins, TransferCodes) {
  struct Case {
    CURLcode code;
    ErrorKind kind;
  } cases[] = {
      {CURLE_COULDNT_RESOLVE_HOST, ErrorKind::Unreachable},
      {CURLE_COULDNT_RESOLVE_PROXY, ErrorKind::Unreachable},
      {CURLE_COULDNT_CONNECT, ErrorKind::Unreachable},
      {CURLE_SEND_ERROR, ErrorKind::Unreachable},
      {CURLE_RECV_ERROR, ErrorKind::Unreachable},
      {CURLE_SSL_CONNECT_ERROR, ErrorKind::Unreachable},
      {CURLE_OPERATION_TIMEDOUT, ErrorKind::TimedOut},
      {CURLE_ABORTED_BY_CALLBACK, ErrorKind::Cancelled},
      {CURLE_URL_MALFORMAT, ErrorKind::InvalidInput},
      {CURLE_UNSUPPORTED_PROTOCOL, ErrorKind::InvalidInput},
      {CURLE_PEER_FAILED_VERIFICATION, ErrorKind::CheckFailed},
      {CURLE_GOT_NOTHING, ErrorKind::Other},
      {CURLE_TOO_MANY_REDIRECTS, ErrorKind::Other},
  };
  // Failures to resolve, connect, send or receive all count as Unreachable, while a certificate
  // that fails verification is CheckFailed. Codes with no closer kind, such as too many redirects,
  // end as Other.
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorKindOfTransfer(c.code), c.kind) << curl_easy_strerror(c.code);
  }
}

TEST(ErrorKindOrigins, HttpStatusesAndXrpcErrorNames) {
  struct Case {
    long status;
    std::string body;
    ErrorKind kind;
  } cases[] = {
      {404, "", ErrorKind::NotFound},
      {410, "", ErrorKind::NotFound},
      {400, R"({"error":"InvalidRequest","message":"bad"})", ErrorKind::InvalidInput},
      {400, R"({"error":"RecordNotFound","message":"no record"})", ErrorKind::NotFound},
      {400, R"({"error":"RepoNotFound","message":"no repo"})", ErrorKind::NotFound},
      {400, R"({"error":"BlobNotFound"})", ErrorKind::NotFound},
      {422, "", ErrorKind::InvalidInput},
      {401, "", ErrorKind::CheckFailed},
      {403, "", ErrorKind::CheckFailed},
      {408, "", ErrorKind::TimedOut},
      {504, "", ErrorKind::TimedOut},
      {500, R"({"error":"InternalServerError"})", ErrorKind::Other},
      {502, "", ErrorKind::Other},
      {429, "", ErrorKind::Other},
  };
  // The error name in the body can override the status: a 400 with InvalidRequest is InvalidInput,
  // but a 400 with RecordNotFound is NotFound. With an empty body the status alone decides.
  for (const auto& c : cases) {
    HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    EXPECT_EQ(XrpcErrorFromResponse(response).kind, c.kind) << c.status << " " << c.body;
  }
  EXPECT_EQ(ErrorKindOfHttpStatus(404), ErrorKind::NotFound);
}

TEST(ErrorKindOrigins, RealTransfers) {
  LocalServer server;
  server.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'x'), "text/plain");
  });
  // The handler gives no answer while it stalls. The server's destructor releases it, so the test
  // does not wait out the stall's 20 seconds.
  server.Http().Get("/silent", [&server](const httplib::Request&, httplib::Response&) {
    server.Stall();
  });
  HttpOptions options;
  options.connectTimeout = std::chrono::seconds(10);
  // Short enough that the silent route fails quickly; the connect timeout is far longer, so it is
  // this limit that ends that request.
  options.totalTimeout = std::chrono::milliseconds(500);
  auto http = NewCurlHttpClient(options);

  auto refused =
      http->Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", 1000, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Unreachable) << refused.error().message;

  // The body is 5000 bytes and the caller allows 100, so the transfer fails even though the server
  // answered properly.
  auto big = http->Get(server.Url("/big"), 100, {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, ErrorKind::CheckFailed) << big.error().message;

  auto late = http->Get(server.Url("/silent"), 100, {});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::TimedOut) << late.error().message;

  // A separate client with default options, so the 500 ms limit above does not apply. The callback
  // asks to cancel the first time it is called, and the silent route has no answer that could
  // arrive before it.
  auto cancelled = NewCurlHttpClient()->Get(server.Url("/silent"), 100, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().message, kCancelledText);

  // Through the XRPC client the transport's kind is kept under its "request failed".
  XrpcClient xrpc("http://127.0.0.1:" + std::to_string(ClosedPort()), http);
  // Nothing listens on the port, so there is no HTTP status or error name to read: the kind can
  // only come from the transport, and the added prefix must not change it.
  auto query = xrpc.Query("com.atproto.sync.getLatestCommit", {{"did", kAlice}}, {});
  ASSERT_FALSE(query);
  EXPECT_TRUE(query.error().message.starts_with("request failed: ")) << query.error().message;
  EXPECT_EQ(query.error().kind, ErrorKind::Unreachable);
}

}  // namespace
}  // namespace kelpo::atproto

// The curl HTTP client against a local server: answers into memory and into
// files, limits, stalls, refused connections and cancellation.
#include "atproto/net/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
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
namespace fs = std::filesystem;

// For tests whose point is not a time limit: limits with room for a loaded machine.
HttpOptions QuickOptions() {
  HttpOptions options;
  options.connectTimeout = std::chrono::seconds(10);
  options.lowSpeedTime = std::chrono::seconds(30);
  return options;
}

// For the tests of the stall limit: a transfer that does not move ends after a second.
HttpOptions StallOptions() {
  // The connect limit stays at ten seconds and just the stall limit shrinks, so a slow connect on
  // a loaded machine is not taken for a stall.
  HttpOptions options = QuickOptions();
  options.lowSpeedTime = std::chrono::seconds(1);
  return options;
}

// Byte i is (i * 131 + i / 7) cut to eight bits: 0 gives 0, 1 gives 131, 2 gives 6 and 7 gives
// 150. The i / 7 term stretches the repeat from 256 to 1792 bytes, so a lost or doubled block of
// 4096 bytes shifts the content and fails the comparison. Zero bytes and bytes above 0x7F also
// occur, which would expose text handling of the body.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

TEST(HttpGet, ReturnsStatusHeadersAndBody) {
  LocalServer server;
  server.Http().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    // The value goes out with spaces around it and is expected back without them; the lookup below
    // also uses another letter case than the server did.
    res.set_header("X-Thing", "  some value ");
    res.set_content("hi there", "text/plain");
  });
  server.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"NotFound\"}", "application/json");
  });
  auto http = NewCurlHttpClient(QuickOptions());

  // The arguments after the URL are the body limit in bytes and the cancel callback; an empty
  // callback means that nothing cancels the request.
  auto ok = http->Get(server.Url("/hello"), 1024, {});
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  EXPECT_TRUE(ok->Success());
  EXPECT_EQ(ok->body, "hi there");
  EXPECT_EQ(ok->Header("x-thing"), "some value");
  EXPECT_EQ(ok->Header("Content-Type"), "text/plain");
  EXPECT_EQ(ok->Header("x-absent"), std::nullopt);

  // An HTTP error status is still an answer: the result holds a value, and Success() tells it from
  // a 2xx. The error side is for requests that got no usable answer.
  auto missing = http->Get(server.Url("/missing"), 1024, {});
  ASSERT_TRUE(missing.has_value()) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
  EXPECT_FALSE(missing->Success());
  EXPECT_EQ(missing->body, "{\"error\":\"NotFound\"}");
}

TEST(HttpGet, FollowsRedirectsAndKeepsOnlyFinalHeaders) {
  LocalServer server;
  server.Http().Get("/old", [](const httplib::Request&, httplib::Response& res) {
    // This header is on the first hop alone, so finding it in the result would mean that headers
    // of different hops were mixed.
    res.set_header("X-Hop", "first");
    res.set_redirect("/new");
  });
  server.Http().Get("/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("moved", "text/plain");
  });
  auto response = NewCurlHttpClient(QuickOptions())->Get(server.Url("/old"), 1024, {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "moved");
  EXPECT_EQ(response->Header("x-hop"), std::nullopt);
}

TEST(HttpGet, BodyLimitFailsOversizedSuccessAnswers) {
  LocalServer server;
  server.Http().Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
    // The handler makes a body of exactly n bytes, so each case below picks its own size through
    // the query string.
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
  });
  auto http = NewCurlHttpClient(QuickOptions());
  // The limit of 4096 is inclusive: 4096 bytes pass and 4097 fail by a single byte. Zero covers an
  // empty body, and 3 MiB a body that goes far past the limit.
  struct Case {
    size_t size;
    bool fits;
  } cases[] = {{0, true}, {4096, true}, {4097, false}, {3 << 20, false}};
  for (const auto& c : cases) {
    // One client serves all four requests, so the last of them also runs after a transfer that was
    // broken off.
    auto response = http->Get(server.Url("/sized?n=" + std::to_string(c.size)), 4096, {});
    if (c.fits) {
      ASSERT_TRUE(response.has_value()) << c.size << ": " << response.error().message;
      EXPECT_EQ(response->body.size(), c.size);
    } else {
      ASSERT_FALSE(response.has_value()) << c.size;
      EXPECT_EQ(response.error().message, "response body exceeds 4096 bytes");
    }
  }
}

TEST(HttpGet, ErrorAnswerBodyIsCutNotFailed) {
  LocalServer server;
  server.Http().Get("/big-error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(std::string(1 << 20, 'e'), "text/plain");
  });
  HttpOptions options = QuickOptions();
  // The answer has 1 MiB and the call allows 1 GiB, so it is this separate limit for error bodies
  // that cuts the text to its first 100 bytes. The call still succeeds, because the status matters
  // more to the caller than the full error text.
  options.maxErrorBodyBytes = 100;
  auto response = NewCurlHttpClient(options)->Get(server.Url("/big-error"), 1 << 30, {});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, std::string(100, 'e'));
}

TEST(HttpGet, HugeHeadersFail) {
  LocalServer server;
  server.Http().Get("/headers", [](const httplib::Request&, httplib::Response& res) {
    // Fifty values of 100 bytes make 5000 bytes before names are counted, well over the limit of
    // 1024 set below. The body is just four bytes, so the body limit plays no part.
    for (int i = 0; i < 50; ++i)
      res.set_header("X-Fill-" + std::to_string(i), std::string(100, 'h'));
    res.set_content("body", "text/plain");
  });
  HttpOptions options = QuickOptions();
  options.maxHeaderBytes = 1024;
  auto response = NewCurlHttpClient(options)->Get(server.Url("/headers"), 1024, {});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "response headers exceed 1024 bytes");
}

TEST(HttpGet, RefusedConnectionIsAnError) {
  auto response = NewCurlHttpClient(QuickOptions())
                      ->Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 1024, {});
  ASSERT_FALSE(response.has_value());
  EXPECT_THAT(response.error().message, HasSubstr("127.0.0.1"));
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_THAT(response.error().message, HasSubstr("onnect"));
}

TEST(HttpGet, OnlyWebSchemesAreFetched) {
  auto http = NewCurlHttpClient(QuickOptions());
  // A file URL needs no network at all, so a client that let it through would hand back a local
  // file as if it were a web answer.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    auto response = http->Get(url, 1024, {});
    EXPECT_FALSE(response.has_value()) << url;
  }
}

TEST(HttpGet, ServerThatNeverAnswersTimesOut) {
  LocalServer server;
  server.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.Stall();
    res.set_content("too late", "text/plain");
  });
  auto started = std::chrono::steady_clock::now();
  auto response = NewCurlHttpClient(StallOptions())->Get(server.Url("/stall"), 1024, {});
  ASSERT_FALSE(response.has_value());
  // The numbers in the message come from the options: one second from StallOptions, and one byte
  // per second from the default that it leaves alone.
  EXPECT_EQ(response.error().message, "transfer stalled: less than 1 bytes/s for 1 s");
  // The bound lies between the stall limit of one second and the 30 seconds of QuickOptions, so it
  // shows which limit was in force while leaving room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A listening socket whose accept queue is full never completes new connects.
TEST(HttpGet, ConnectThatNeverCompletesTimesOut) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port starts as zero, so bind picks a free one. getsockname then writes it back into addr,
  // which the filler connects and the URL both use.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog of zero the queue has room for hardly any connection, and nothing here calls
  // accept, so the four fillers below use it up.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets make connect return at once even when the queue is full; a blocking one
    // would hang the test itself.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  // Gives the kernel time to queue the fillers before the client tries to connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  HttpOptions options = QuickOptions();
  // Half a second here against 30 seconds for a stall: the two limits are far apart, so it is
  // clear which of them ended the request.
  options.connectTimeout = std::chrono::milliseconds(500);
  options.lowSpeedTime = std::chrono::seconds(30);
  auto response = NewCurlHttpClient(options)->Get(
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", 1024, {});
  // The sockets are closed before the first check of the response, because a failing ASSERT
  // returns from the test and would leave them open.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "connect timed out after 500 ms");
}

TEST(HttpGet, CancellationStopsAStalledRequest) {
  LocalServer server;
  server.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.Stall();
    res.set_content("too late", "text/plain");
  });
  HttpOptions options = QuickOptions();
  // With a stall limit of 30 seconds, an end within the ten seconds checked below must come from
  // the cancel callback.
  options.lowSpeedTime = std::chrono::seconds(30);
  std::atomic<int> polls{0};
  auto started = std::chrono::steady_clock::now();
  // The callback says no at polls one to three and yes at the fourth, so the cancellation comes
  // after the client has begun to ask, unlike in the next test.
  auto response =
      NewCurlHttpClient(options)->Get(server.Url("/stall"), 1024, [&] { return ++polls > 3; });
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "request cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(HttpGet, CancelledBeforeStartSendsNothing) {
  LocalServer server;
  // Atomic because the handler runs on a thread of the server while the test reads the count on
  // its own.
  std::atomic<int> hits{0};
  server.Http().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("x", "text/plain");
  });
  // The callback says yes from the first poll, so the client has to ask it before it sends the
  // request; the hit count proves that it did.
  auto response =
      NewCurlHttpClient(QuickOptions())->Get(server.Url("/x"), 1024, [] { return true; });
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message, "request cancelled");
  EXPECT_EQ(hits, 0);
}

TEST(HttpGetToFile, WritesCompleteBodyAndReplacesOldFile) {
  LocalServer server;
  const std::string payload = Pattern(3 << 20);
  server.Http().Get("/blob", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/vnd.ipld.car");
  });
  TempDir dir;
  fs::path dest = dir.Path() / "did:plc:abc.car";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // old file before the download starts.
  std::ofstream(dest) << "old content";

  auto response = NewCurlHttpClient(QuickOptions())->GetToFile(server.Url("/blob"), dest, {});
  ASSERT_TRUE(response.has_value()) << response.error().error.message;
  EXPECT_EQ(response->status, 200);
  // A successful body goes to the file and is not kept in memory as well.
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(ReadFile(dest), payload);
  // The folder holds the finished file and nothing else, so a temporary file left behind would
  // show up here.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"did:plc:abc.car"});

  // umask can be read only by setting it, so it is set to zero and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(dest.c_str(), &info), 0);
  // The download gets the mode of any newly created file: with a mask of 022 that is 0644. A
  // private temporary file moved into place with mode 0600 would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(HttpGetToFile, SlowButMovingDownloadFinishes) {
  LocalServer server;
  const std::string chunk = Pattern(512);
  // Fourteen chunks with 150 ms before each take about 2.1 seconds, twice the stall limit, while
  // 512 bytes per 150 ms is some 3400 bytes per second. This shows that the limit is about speed
  // and not about the total time.
  constexpr int kChunks = 14;
  server.Http().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&, sent = 0](size_t, httplib::DataSink& sink) mutable {
                                       // The count lives in the mutable lambda and survives from
                                       // one provider call to the next. Once all chunks are out,
                                       // done() ends the chunked body, which the client needs to
                                       // see the answer as complete.
                                       if (sent == kChunks) {
                                         sink.done();
                                         return true;
                                       }
                                       std::this_thread::sleep_for(std::chrono::milliseconds(150));
                                       sink.write(chunk.data(), chunk.size());
                                       ++sent;
                                       return true;
                                     });
  });
  TempDir dir;
  fs::path dest = dir.Path() / "slow.car";
  auto response = NewCurlHttpClient(StallOptions())->GetToFile(server.Url("/trickle"), dest, {});
  ASSERT_TRUE(response.has_value()) << response.error().error.message;
  EXPECT_EQ(fs::file_size(dest), chunk.size() * kChunks);
}

TEST(HttpGetToFile, FailuresLeaveNoFileAndKeepTheOldOne) {
  LocalServer server;
  server.Http().Get("/half", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       // The first call has offset 0 and writes seven bytes; the
                                       // second has offset 7 and stalls. The client has thus seen
                                       // a good status and part of the body when the transfer
                                       // stops.
                                       if (offset > 0) server.Stall();
                                       sink.write("partial", 7);
                                       return true;
                                     });
  });
  server.Http().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"RepoNotFound\"}", "application/json");
  });
  server.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.Stall();
    res.set_content("late", "text/plain");
  });
  auto http = NewCurlHttpClient(QuickOptions());
  TempDir dir;
  fs::path kept = dir.Path() / "kept.car";
  std::ofstream(kept) << "previous download";

  // curl averages the speed over a few seconds; a higher floor makes the
  // stall after the first bytes show at once.
  HttpOptions strict = StallOptions();
  strict.lowSpeedBytes = 100;
  auto half = NewCurlHttpClient(strict)->GetToFile(server.Url("/half"), kept, {});
  ASSERT_FALSE(half.has_value());
  // fileSystem tells a failure of the local disk from one of the network; a stall belongs to the
  // latter.
  EXPECT_FALSE(half.error().fileSystem);
  EXPECT_EQ(half.error().error.message, "transfer stalled: less than 100 bytes/s for 1 s");

  // An error status is a completed request here too: its body comes back in memory, and nothing is
  // created under the target name.
  auto gone = http->GetToFile(server.Url("/gone"), dir.Path() / "gone.car", {});
  ASSERT_TRUE(gone.has_value()) << gone.error().error.message;
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(gone->body, "{\"error\":\"RepoNotFound\"}");

  // The callback says no twice and yes at the third poll, long before the 30 second stall limit of
  // this client.
  int polls = 0;
  auto cancelled =
      http->GetToFile(server.Url("/stall"), dir.Path() / "c.car", [&] { return ++polls > 2; });
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().error.message, "request cancelled");

  auto refused = http->GetToFile("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",
                                 dir.Path() / "r.car", {});
  EXPECT_FALSE(refused.has_value());

  // One check covers all four downloads. The stalled one aimed at kept.car, so its old content
  // shows that a failed transfer does not touch the target; the other three aimed at names that
  // must not exist.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.car"});
  EXPECT_EQ(ReadFile(kept), "previous download");
}

// A file size limit makes the disk refuse the rest of the body mid-transfer.
TEST(HttpGetToFile, WriteFailureIsAFileSystemErrorAndLeavesNoFile) {
  LocalServer server;
  const std::string payload = Pattern(2 << 20);
  server.Http().Get("/blob", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "application/vnd.ipld.car");
  });
  TempDir dir;
  fs::path dest = dir.Path() / "big.car";
  // Writing past the size limit raises SIGXFSZ, which by default ends the process. When it is
  // ignored, the write fails with EFBIG instead, and that is the error this test needs.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // The limit of 64 KiB is far below the 2 MiB body, so the write fails midway. Just the soft
  // limit goes down, since an unprivileged process could not raise a lowered hard limit again.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process. Nothing between here and the restore may return early,
  // so the checks on the response wait until the old values are back.
  auto response = NewCurlHttpClient(QuickOptions())->GetToFile(server.Url("/blob"), dest, {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().fileSystem);
  EXPECT_EQ(response.error().error.message, "write " + dest.string() + ": File too large");
  // The part that did fit on the disk is removed too, along with any temporary name.
  EXPECT_TRUE(dir.Names().empty());
}

TEST(HttpGetToFile, MissingFolderIsAFileSystemError) {
  LocalServer server;
  std::atomic<int> hits{0};
  server.Http().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("x", "text/plain");
  });
  TempDir dir;
  // The folder "nope" is not created by the test, and the client is expected not to create it
  // either.
  fs::path dest = dir.Path() / "nope" / "x.car";
  auto response = NewCurlHttpClient(QuickOptions())->GetToFile(server.Url("/x"), dest, {});
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().fileSystem);
  EXPECT_EQ(response.error().error.message,
            "open " + dest.string() + ": No such file or directory");
  // The file is opened before the request goes out, so a bad target costs the server nothing.
  EXPECT_EQ(hits, 0);
}

}  // namespace
}  // namespace kelpo::atproto

// Why a fetch failed, as the kind of its error: a mistyped handle (no account has it) is not
// found and no network failure; a lookup that gets no answer is one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "atproto/net/http.h"
#include "atproto/identity/identity.h"
#include "atproto/local_server.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing_support::ClosedPort;
using kelpo::testing_support::LocalServer;
using testing::FakeNetwork;

// TXT answers: none, or a failure for the names listed.
class Txt : public atproto::TxtResolver {
 public:
  // A listed name fails with its stored error, while any other name succeeds with an empty list.
  // The two differ in meaning: an empty list is an answer that no record exists, a failure leaves
  // the question open, and the tests below expect NotFound for the first and Unreachable for the
  // second.
  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    if (auto it = failures.find(name); it != failures.end()) return std::unexpected(it->second);
    return std::vector<std::string>{};
  }
  // Keyed by the exact name queried, so an entry needs the prefix, as in "_atproto.alice.test";
  // the bare handle would not match that query.
  std::map<std::string, Error> failures;
};

// The real client, except that one host name has no address (as libcurl reports it).
class WithoutHost : public atproto::HttpClient {
 public:
  // Takes the bare host name, without scheme or port, because Get adds the delimiters around it.
  explicit WithoutHost(std::string host) : host_(std::move(host)) {}
  Result<atproto::HttpResponse> Get(const std::string& url, size_t max,
                                    const atproto::CancelFn& cancelled) override {
    if (url.find("://" + host_ + "/") != std::string::npos) {
      return Fail(ErrorKind::Unreachable, "Could not resolve host: " + host_);
    }
    return real_->Get(url, max, cancelled);
  }
  // Passed through unchanged, even for the host that Get refuses.
  std::expected<atproto::HttpResponse, atproto::FileFetchError> Download(
      const std::string& url, const fs::path& destination,
      const atproto::FileFetchOptions& options) override {
    return real_->Download(url, destination, options);
  }

 private:
  std::string host_;
  std::shared_ptr<atproto::HttpClient> real_ = atproto::NewCurlHttpClient();
};

class FetchKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory;
    // leftovers under the same name are removed before use.
    dir_ = fs::temp_directory_path() / ("kelpo-fetch-kinds-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_.Set("data", dir_.string());
    config_.Set("plc_host", network_.PlcUrl());
    // Both keys must be set before this call, since the settings are read from the configuration
    // here.
    auto settings = ReadFetchSettings(config_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with unread
    // settings.
    ASSERT_TRUE(settings) << settings.error().message;
    settings_ = *settings;
    txt_ = std::make_shared<Txt>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs one fetch with a directory built for it, so each call can choose how the HTTPS half of
  // handle resolution behaves, while the TXT half comes from the shared txt_.
  PdsFetchResult Fetch(const std::string& id, std::shared_ptr<atproto::HttpClient> http,
                       const std::string& wellKnownHost) {
    atproto::DirectoryOptions options;
    options.plcHost = network_.PlcUrl();
    options.wellKnownURL = [wellKnownHost](const atproto::Handle& h) {
      return wellKnownHost + "/.well-known/atproto-did?h=" + h.Normalized();
    };
    atproto::Directory directory(std::move(http), txt_, std::move(options));
    FetchOptions fetch;
    // Only a pointer is handed over, so the directory has to outlive the fetch; as a local
    // declared before the call, it does.
    fetch.directory = &directory;
    return NewPdsFromDid(id, settings_, fetch);
  }

  FakeNetwork network_;
  ConfigStore config_;
  FetchSettings settings_;
  fs::path dir_;
  std::shared_ptr<Txt> txt_;
};

TEST_F(FetchKinds, AMistypedHandleIsNotFoundAndNoNetworkFailure) {
  // The name server answers (no TXT record); the handle's domain has no address.
  PdsFetchResult noHost =
      Fetch("alcie.test", std::make_shared<WithoutHost>("alcie.test"), "https://alcie.test");
  ASSERT_FALSE(noHost.status);
  // The HTTPS half failed as Unreachable, yet the result is NotFound, because the name server did
  // answer that there is no record.
  EXPECT_EQ(noHost.status.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(noHost.status.error().message,
            "no account has the handle alcie.test: DNS: no did= TXT record at "
            "_atproto.alcie.test; HTTPS: Could not resolve host: alcie.test");
  EXPECT_FALSE(IsNetworkFailure(noHost.status.error()));

  // A local server that answers 404 for the well-known address.
  LocalServer wellKnown;
  // The route is matched on the path alone, so the "?h=alcie.test" added by Fetch still reaches
  // this handler.
  wellKnown.Http().Get("/.well-known/atproto-did",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  PdsFetchResult answered = Fetch("alcie.test", atproto::NewCurlHttpClient(), wellKnown.Url());
  ASSERT_FALSE(answered.status);
  EXPECT_EQ(answered.status.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(answered.status.error().message,
            "no account has the handle alcie.test: DNS: no did= TXT record at "
            "_atproto.alcie.test; HTTPS: HTTP 404 from " +
                wellKnown.Url("/.well-known/atproto-did?h=alcie.test"));
  EXPECT_FALSE(IsNetworkFailure(answered.status.error()));
  // Covers both fetches above: each ended at handle resolution, before the fake network was asked
  // for anything.
  EXPECT_EQ(network_.TotalRequests(), 0);
}

TEST_F(FetchKinds, NoAnswerIsStillANetworkFailure) {
  // With the TXT lookup unanswered as well, neither half can tell whether the handle exists, so
  // the outcome must stay Unreachable.
  txt_->failures["_atproto.alice.test"] =
      Error(ErrorKind::Unreachable, "DNS lookup of _atproto.alice.test: no answer from the name server");
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  // The rows differ only in how the HTTPS half fails; the TXT failure set above applies to both.
  struct Case {
    const char* why;
    std::shared_ptr<atproto::HttpClient> http;
    std::string wellKnown;
  } cases[] = {
      {"connection refused", atproto::NewCurlHttpClient(), closed},
      {"host not resolved", std::make_shared<WithoutHost>("alice.test"), "https://alice.test"},
  };
  for (auto& c : cases) {
    PdsFetchResult got = Fetch("alice.test", c.http, c.wellKnown);
    ASSERT_FALSE(got.status) << c.why;
    EXPECT_EQ(got.status.error().kind, ErrorKind::Unreachable) << c.why;
    // Only the start is compared, since the text after "HTTPS: " depends on the row.
    EXPECT_TRUE(got.status.error().message.starts_with(
        "resolving handle alice.test: DNS: DNS lookup of _atproto.alice.test: no answer from "
        "the name server; HTTPS: "))
        << got.status.error().message;
    EXPECT_TRUE(IsNetworkFailure(got.status.error())) << c.why;
  }

  // A DID whose PLC directory does not answer.
  settings_.plcHost = closed;
  // The directory carries its own PLC address, apart from the one in settings_, so both are
  // pointed at the closed port.
  atproto::DirectoryOptions options;
  options.plcHost = closed;
  atproto::Directory directory(atproto::NewCurlHttpClient(), txt_, std::move(options));
  FetchOptions fetch;
  fetch.directory = &directory;
  PdsFetchResult offline = NewPdsFromDid(FakeNetwork::kTwoCollections, settings_, fetch);
  ASSERT_FALSE(offline.status);
  EXPECT_EQ(offline.status.error().kind, ErrorKind::Unreachable);
  EXPECT_TRUE(IsNetworkFailure(offline.status.error()));
}

// The fetch's own steps keep their kinds: an answer that refuses is no network failure, a
// cancelled fetch says it was cancelled.
TEST_F(FetchKinds, RefusalsAndCancellation) {
  PdsFetchResult refused = NewPdsFromDid(FakeNetwork::kRefused, settings_);
  ASSERT_FALSE(refused.status);
  // Only the network kind is ruled out here; the exact kind of a refusal is left open.
  EXPECT_NE(refused.status.error().kind, ErrorKind::Unreachable) << refused.status.error().message;

  PdsFetchResult noPds = NewPdsFromDid(FakeNetwork::kNoPds, settings_);
  ASSERT_FALSE(noPds.status);
  EXPECT_EQ(noPds.status.error().kind, ErrorKind::NotFound) << noPds.status.error().message;

  FetchOptions cancelling;
  // Answers true from the first time it is asked. The same account is used above with a closed
  // directory, but here the PLC address works, so the cancellation is what ends the fetch.
  cancelling.cancelled = [] { return true; };
  PdsFetchResult cancelled = NewPdsFromDid(FakeNetwork::kTwoCollections, settings_, cancelling);
  ASSERT_FALSE(cancelled.status);
  EXPECT_EQ(cancelled.status.error().kind, ErrorKind::Cancelled)
      << cancelled.status.error().message;
}

// The kind decides, never the words: an error made from text alone is no network failure.
TEST(NetworkFailure, IsDecidedByKind) {
  // Pairs an error with the expected answer. Some rows set kind and words against each other:
  // NotFound with "Could not resolve host" must be false, and so must TimedOut, whereas
  // Unreachable is true whatever the text says.
  struct Case {
    Error error;
    bool offline;
  } cases[] = {
      {Error(ErrorKind::Unreachable, "anything"), true},
      {Error(ErrorKind::NotFound, "HTTPS: Could not resolve host: alcie.test"), false},
      {Error(ErrorKind::TimedOut, "Connection timed out"), false},
      {Error(ErrorKind::Cancelled, "request cancelled"), false},
      {Error("request failed: Couldn't connect to server"), false},  // words decide nothing
      {Error("XRPC ERROR 400: RepoNotFound"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNetworkFailure(c.error), c.offline) << c.error.message;
}

}  // namespace
}  // namespace kelpo

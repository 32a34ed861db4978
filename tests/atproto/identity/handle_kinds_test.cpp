// The kinds of the identity directory's errors: a handle that no account has is NotFound
// (naming each lookup's answer for an account lookup), a lookup without an answer
// Unreachable, a cancelled one Cancelled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "atproto/identity/identity.h"
#include "atproto/local_server.h"
#include "atproto/net/http.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::ClosedPort;
using kelpo::testing_support::LocalServer;

constexpr const char* kAlice = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";

// TXT answers by name: a list, or a failure of the given kind.
class Txt : public TxtResolver {
 public:
  // A failure set for a name wins over records set for it. A name in neither map gets a successful
  // empty list, which means the name server answered that there is nothing. The tests depend on
  // that difference, since an empty answer can lead to NotFound while a failure can leave the
  // lookup Unreachable.
  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    if (auto it = failures.find(name); it != failures.end()) return Fail(it->second, "no answer");
    if (auto it = records.find(name); it != records.end()) return it->second;
    return std::vector<std::string>{};
  }
  std::map<std::string, std::vector<std::string>> records;
  std::map<std::string, ErrorKind> failures;
};

// An HTTP client whose every request fails as libcurl fails for a host name without an
// address.
class UnresolvedHosts : public HttpClient {
 public:
  // Counts the call before failing, so a test can tell how many requests a lookup made. The URL in
  // the message lets a test match the fixed start of the text.
  Result<HttpResponse> Get(const std::string& url, size_t, const CancelFn&) override {
    ++requests;
    return Fail(ErrorKind::Unreachable, "Could not resolve host: " + url);
  }
  std::expected<HttpResponse, FileFetchError> Download(const std::string&,
                                                       const std::filesystem::path&,
                                                       const FileFetchOptions&) override {
    return std::unexpected(FileFetchError{Error("not used"), false});
  }
  std::atomic<int> requests{0};
};

class HandleKinds : public ::testing::Test {
 protected:
  // Every route refuses: the well-known path and the DID path with 404, the resolver with 400 and
  // an XRPC error body. A test therefore starts from a network that answers but knows nobody, and
  // changes only the part it is about.
  void SetUp() override {
    server_.Http().Get(R"(/handles/([^/]+)/\.well-known/atproto-did)",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Http().Get(R"(/(did:plc:[^/]+))",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server_.Http().Get("/xrpc/com.atproto.identity.resolveHandle",
                       [](const httplib::Request&, httplib::Response& res) {
                         res.status = 400;
                         res.set_content(
                             R"({"error":"InvalidRequest","message":"Unable to resolve handle"})",
                             "application/json");
                       });
    txt_ = std::make_shared<Txt>();
  }

  // The PLC host is the local server, while the well-known host is the caller's choice, so a test
  // can break one without the other. The base is captured by value because the lambda lives on in
  // the options after this call has returned.
  DirectoryOptions Options(const std::string& wellKnownBase) {
    DirectoryOptions options;
    options.plcHost = server_.Url();
    options.wellKnownURL = [wellKnownBase](const Handle& h) {
      return wellKnownBase + "/handles/" + h.Normalized() + "/.well-known/atproto-did";
    };
    return options;
  }
  Directory Make(DirectoryOptions options) {
    // Each directory gets its own HTTP client but shares txt_, so failures set on the fixture
    // reach directories made earlier or later.
    return Directory(NewCurlHttpClient(), txt_, std::move(options));
  }
  Directory Make() { return Make(Options(server_.Url())); }
  std::string WellKnown(const std::string& handle) {
    return server_.Url("/handles/" + handle + "/.well-known/atproto-did");
  }
  // Dereferences without a check, so the text has to be a valid handle or DID.
  static AtIdentifier Id(const std::string& text) { return *ParseAtIdentifier(text); }

  LocalServer server_;
  std::shared_ptr<Txt> txt_;
};

TEST_F(HandleKinds, AHandleNoAccountHasIsNotFoundNamingEachAnswer) {
  auto directory = Make();
  // The same handle goes through both lookups. The kind and the list of answers agree, and only
  // the opening words differ: "resolving handle" here, "no account has the handle" for
  // LookupAccount.
  auto resolving = directory.LookupIdentifier(Id("alcie.test"), {});
  ASSERT_FALSE(resolving);
  EXPECT_EQ(resolving.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(resolving.error().message,
            "resolving handle alcie.test: DNS: no did= TXT record at _atproto.alcie.test; "
            "HTTPS: HTTP 404 from " + WellKnown("alcie.test"));

  auto account = directory.LookupAccount(Id("alcie.test"), {});
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(account.error().message,
            "no account has the handle alcie.test: DNS: no did= TXT record at "
            "_atproto.alcie.test; HTTPS: HTTP 404 from " + WellKnown("alcie.test"));

  // A resolver service that refuses the handle (HTTP 400) does not know it either.
  DirectoryOptions withResolver = Options(server_.Url());
  // With a resolver set, its answer is added as a third part after DNS and HTTPS. A 400 from it
  // counts as not knowing the handle, so the kind stays NotFound.
  withResolver.handleResolver = server_.Url();
  auto asked = Make(withResolver).LookupAccount(Id("alcie.test"), {});
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().kind, ErrorKind::NotFound) << asked.error().message;
  EXPECT_EQ(asked.error().message,
            "no account has the handle alcie.test: DNS: no did= TXT record at "
            "_atproto.alcie.test; HTTPS: HTTP 404 from " + WellKnown("alcie.test") +
                "; resolver: XRPC ERROR 400: InvalidRequest: Unable to resolve handle");

  // A reserved top-level domain: no account can have it.
  auto reserved = directory.LookupAccount(Id("me.local"), {});
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error().kind, ErrorKind::NotFound);
  // The message gives the domain's reason alone, with no DNS or HTTPS part.
  EXPECT_EQ(reserved.error().message,
            "no account has the handle me.local: the top-level domain .local can not be resolved");
}

// The name server answered (no TXT record), so a well-known host that does not resolve
// is a domain without an account, not a network that is down.
TEST_F(HandleKinds, AnUnresolvableDomainAfterTheNameServerAnsweredIsNotFound) {
  auto http = std::make_shared<UnresolvedHosts>();
  Directory directory(http, txt_, Options("https://alcie.test"));
  auto account = directory.LookupAccount(Id("alcie.test"), {});
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().kind, ErrorKind::NotFound) << account.error().message;
  EXPECT_TRUE(account.error().message.starts_with(
      "no account has the handle alcie.test: DNS: no did= TXT record at _atproto.alcie.test; "
      "HTTPS: Could not resolve host: "))
      << account.error().message;
  // Exactly one request: the failed well-known fetch is not repeated, and no other HTTP request
  // follows it.
  EXPECT_EQ(http->requests.load(), 1);
}

TEST_F(HandleKinds, NoAnswerAtAllIsUnreachable) {
  // Here the name server fails too, unlike the test above where it answered with an empty list.
  // With neither way answered, nothing can be said about the handle, so NotFound would be wrong.
  txt_->failures["_atproto.alice.test"] = ErrorKind::Unreachable;
  // A loopback port with no listener refuses at once, so this case does not have to wait for a
  // timeout.
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
  struct Case {
    std::string wellKnown;
    std::string why;
  } cases[] = {
      {closed, "connection refused"},
      {"", "host not resolved"},  // the fake client below
  };
  for (const auto& c : cases) {
    std::shared_ptr<HttpClient> http = NewCurlHttpClient();
    // An empty wellKnown selects the fake client. The options then need some base URL, but no
    // request leaves the process.
    if (c.wellKnown.empty()) http = std::make_shared<UnresolvedHosts>();
    Directory directory(http, txt_, Options(c.wellKnown.empty() ? "https://alice.test" : c.wellKnown));
    // Both lookups are called through member pointers. LookupAccount must also say "resolving
    // handle" here, because "no account has the handle" would claim an answer that nobody gave.
    for (auto lookup : {&Directory::LookupAccount, &Directory::LookupIdentifier}) {
      auto identity = (directory.*lookup)(Id("alice.test"), {});
      ASSERT_FALSE(identity) << c.why;
      EXPECT_EQ(identity.error().kind, ErrorKind::Unreachable) << c.why << ": "
                                                               << identity.error().message;
      EXPECT_TRUE(identity.error().message.starts_with("resolving handle alice.test: DNS: "))
          << identity.error().message;
    }
  }
  // A DID whose directory does not answer.
  DirectoryOptions offline = Options(server_.Url());
  // Only the PLC host is moved to the closed port. The lookup starts from a DID, so it needs the
  // document before any handle matters.
  offline.plcHost = closed;
  auto did = Make(offline).LookupIdentifier(Id(kAlice), {});
  ASSERT_FALSE(did);
  EXPECT_EQ(did.error().kind, ErrorKind::Unreachable) << did.error().message;
}

TEST_F(HandleKinds, DirectoryAnswersAndCancellation) {
  auto directory = Make();
  // The 404 for the DID document is an answer, so an unknown DID is NotFound and not Unreachable.
  // The audit log fetch below has to draw the same distinction.
  auto missing = directory.LookupIdentifier(Id(kAlice), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound) << missing.error().message;
  auto log = directory.FetchPlcAuditLog(*ParseDID(kAlice), {});
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().kind, ErrorKind::NotFound) << log.error().message;

  // Cancelled at any step: the kind says so, and the text stays as it was.
  int asked = 0;
  for (int after : {0, 1}) {
    asked = 0;
    // The count is compared before it is raised. With after = 0 the first poll gives 0 >= 0 and
    // cancels at once; with after = 1 the first poll gives 0 >= 1 and passes, and the second gives
    // 1 >= 1 and cancels.
    auto cancelled = directory.LookupAccount(Id("alcie.test"), [&] { return asked++ >= after; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled) << after;
    // LookupAccount must not use its "no account has the handle" wording here, since a cancelled
    // lookup has learned nothing.
    EXPECT_EQ(cancelled.error().message, "resolving handle alcie.test: request cancelled");
  }
}

}  // namespace
}  // namespace kelpo::atproto

// The identity directory against a local PLC directory / well-known server and
// a fake TXT resolver; DID documents and service endpoints; DNS answer parsing.
#include "atproto/identity/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "atproto/local_server.h"

namespace kelpo::atproto {
namespace {

using kelpo::testing_support::LocalServer;
using ::testing::HasSubstr;

constexpr const char* kAlice = "did:plc:ewvi7nxzyoun6zhxrhs64oiz";
constexpr const char* kBob = "did:plc:7iza6de2dwap2sbkpav7c6c6";

// The mutex covers only the lookup itself. The maps are public and unguarded, so a test fills them
// before it starts a lookup and reads asked after the lookup has returned.
class FakeTxt : public TxtResolver {
 public:
  Result<std::vector<std::string>> LookupTXT(const std::string& name) override {
    std::lock_guard lock(mu_);
    // Recorded before the answer is chosen, so names that fail or have no records are listed as
    // well.
    asked.push_back(name);
    if (auto it = failures.find(name); it != failures.end()) return Fail(it->second);
    if (auto it = records.find(name); it != records.end()) return it->second;
    // An empty list is a success and means that the name has no TXT records, unlike the failure
    // above.
    return std::vector<std::string>{};
  }
  std::map<std::string, std::vector<std::string>> records;
  std::map<std::string, std::string> failures;
  std::vector<std::string> asked;

 private:
  std::mutex mu_;
};

// The handle and the PDS vary, but the public key is the same whatever the DID. IdentitySigningKey
// relies on that fixed key.
std::string Document(const std::string& did, const std::string& handle,
                     const std::string& pds = "https://pds.example.com") {
  // nlohmann::json turns a braced list into an object only when each element is a pair that starts
  // with a string, and into an array otherwise. The additional braces around the verification
  // method and the service make each an array holding one object, so removing a pair changes the
  // document's shape.
  nlohmann::json doc = {
      {"@context", {"https://www.w3.org/ns/did/v1"}},
      {"id", did},
      {"alsoKnownAs", {"at://" + handle}},
      {"verificationMethod",
       {{{"id", did + "#atproto"},
         {"type", "Multikey"},
         {"controller", did},
         {"publicKeyMultibase", "zQ3shXjHeiBuRCKmM36cuYnm7YEMzhGnCmCyW92sRJ9pribSF"}}}},
      {"service",
       {{{"id", "#atproto_pds"}, {"type", "AtprotoPersonalDataServer"}, {"serviceEndpoint", pds}}}},
  };
  return doc.dump();
}

// A PLC directory and well-known host in one local server.
class DirectoryTest : public ::testing::Test {
 protected:
  // Three routes share Answer and differ only in the key they look up: the DID itself, "wk:" plus
  // the handle, or "did.json". A test that serves kAlice and "wk:alice.test" thus sets up two
  // separate answers.
  void SetUp() override {
    server_.Http().Get(R"(/(did:[a-z]+:[^/]+))",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         Answer(req.matches[1], res);
                       });
    server_.Http().Get(R"(/handles/([^/]+)/\.well-known/atproto-did)",
                       [this](const httplib::Request& req, httplib::Response& res) {
                         Answer("wk:" + std::string(req.matches[1]), res);
                       });
    server_.Http().Get(
        "/.well-known/did.json",
        [this](const httplib::Request&, httplib::Response& res) { Answer("did.json", res); });
    txt_ = std::make_shared<FakeTxt>();
  }

  // Runs on the server's threads, so mu_ guards the answers and the counts. The hit is counted
  // first, which means that requests that stall or end in 404 count too. A key that nobody served
  // gives 404 with no body, and tests use that as the answer of an unknown DID or handle.
  void Answer(const std::string& key, httplib::Response& res) {
    std::unique_lock lock(mu_);
    ++hits_[key];
    if (stall_.count(key)) {
      // The stall happens without the lock, or other requests and Hits would block on mu_ for as
      // long as it lasts. The lock is taken again before answers_ is read.
      lock.unlock();
      server_.Stall();
      lock.lock();
    }
    auto it = answers_.find(key);
    if (it == answers_.end()) {
      res.status = 404;
      return;
    }
    res.status = it->second.first;
    res.set_content(it->second.second, "application/json");
  }

  // Serving a key again replaces its earlier answer. The status is given separately so that a test
  // can pair an error status with a body.
  void Serve(const std::string& key, std::string body, int status = 200) {
    std::lock_guard lock(mu_);
    answers_[key] = {status, std::move(body)};
  }

  // Fills in only what the test left at its default. The public PLC host is swapped for the local
  // server so that no test asks the real directory, while a host set by the test, such as one
  // ending in a slash, is kept. The well-known lambda captures this, so the directory must not
  // outlive the fixture.
  Directory MakeDirectory(DirectoryOptions options = {}) {
    if (options.plcHost == kDefaultPlcHost) options.plcHost = server_.Url();
    if (!options.wellKnownURL) {
      options.wellKnownURL = [this](const Handle& h) {
        return server_.Url("/handles/" + h.Normalized() + "/.well-known/atproto-did");
      };
    }
    // No test here is about the stall limit: limits with room for a loaded machine.
    HttpOptions http;
    http.connectTimeout = std::chrono::seconds(10);
    http.lowSpeedTime = std::chrono::seconds(30);
    return Directory(NewCurlHttpClient(http), txt_, std::move(options));
  }

  int Hits(const std::string& key) {
    std::lock_guard lock(mu_);
    // Indexing creates a zero entry for a key that was never requested, so asking about it is no
    // error.
    return hits_[key];
  }

  static AtIdentifier Id(const std::string& text) { return *ParseAtIdentifier(text); }

  LocalServer server_;
  std::shared_ptr<FakeTxt> txt_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::map<std::string, int> hits_;
  // Keys whose requests stall before they are answered. Answer reads the set under mu_, so a test
  // changes it under mu_ as well.
  std::set<std::string> stall_;
};

TEST_F(DirectoryTest, HandleThroughDnsIsVerifiedAgainstDocument) {
  // The record that does not start with did= has to be ignored. It must neither fail the lookup
  // nor count as a second, conflicting answer.
  txt_->records["_atproto.alice.test"] = {"v=spf1 -all", std::string("did=") + kAlice};
  Serve(kAlice, Document(kAlice, "alice.test"));
  // Mixed case on purpose: the TXT name asked for and the resulting handle are both expected in
  // lower case.
  auto identity = MakeDirectory().LookupIdentifier(Id("Alice.TEST"), {});
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  EXPECT_EQ(identity->did.String(), kAlice);
  EXPECT_EQ(identity->handle.String(), "alice.test");
  EXPECT_EQ(identity->GetServiceEndpoint("atproto_pds"), "https://pds.example.com");
  // Comparing the whole list shows that there was exactly one query. The zero hits below show that
  // a DNS answer makes the HTTPS request needless.
  EXPECT_EQ(txt_->asked, std::vector<std::string>{"_atproto.alice.test"});
  EXPECT_EQ(Hits("wk:alice.test"), 0);
  ASSERT_EQ(identity->verificationMethods.size(), 1u);
  EXPECT_EQ(identity->verificationMethods[0].type, "Multikey");
}

TEST_F(DirectoryTest, HandleFallsBackToWellKnownWhenDnsHasNothing) {
  Serve(kAlice, Document(kAlice, "alice.test"));
  // The blanks and the newline around the DID have to be trimmed before it is parsed.
  Serve("wk:alice.test", std::string("  ") + kAlice + "\n");
  Serve(kBob, Document(kBob, "bob.test"));
  Serve("wk:bob.test", kBob);
  // For bob the DNS lookup fails outright, while for alice it answers with nothing. Both must go
  // on to the well-known address.
  txt_->failures["_atproto.bob.test"] = "DNS lookup of _atproto.bob.test: no answer";
  auto directory = MakeDirectory();
  for (auto [handle, did] : {std::pair{"alice.test", kAlice}, std::pair{"bob.test", kBob}}) {
    auto identity = directory.LookupIdentifier(Id(handle), {});
    ASSERT_TRUE(identity.has_value()) << handle << ": " << identity.error().message;
    EXPECT_EQ(identity->did.String(), did);
    EXPECT_EQ(identity->handle.String(), handle);
  }
}

TEST_F(DirectoryTest, HandleResolutionFailures) {
  // Two different DIDs under one name end the resolution. The well-known address would give a
  // valid DID, but the expected error has no HTTPS part, so a conflict must not fall through to
  // it.
  txt_->records["_atproto.two.test"] = {std::string("did=") + kAlice, std::string("did=") + kBob};
  Serve("wk:two.test", kAlice);
  txt_->records["_atproto.junk.test"] = {"did=not-a-did"};
  // The body holds an escape character, which the expected message shows as '?'. Quoted server
  // text must not carry control characters into the error.
  Serve("wk:junk.test", "<html>\x1b[31mhello</html>");
  // 5000 bytes stay under the 10240-byte limit, so the body is read and then found not to be a
  // DID. The message quotes its first 80 characters followed by "...".
  Serve("wk:long.test", std::string(5000, 'z'));
  // Trimmed, this body would be a valid DID, so the size limit is the only thing that refuses it.
  Serve("wk:huge.test", std::string(20000, ' ') + kAlice);
  Serve(kAlice, Document(kAlice, "alice.test"));
  // The record leads to kAlice, whose document names alice.test and not liar.test. DNS alone does
  // not prove a handle: the document has to claim it too.
  txt_->records["_atproto.liar.test"] = {std::string("did=") + kAlice};
  auto directory = MakeDirectory();
  const std::string wk = server_.Url("/handles/");
  struct Case {
    std::string handle;
    std::string error;
  } cases[] = {
      {"nobody.test",
       "resolving handle nobody.test: DNS: no did= TXT record at "
       "_atproto.nobody.test; HTTPS: HTTP 404 from " +
           wk + "nobody.test/.well-known/atproto-did"},
      {"two.test", "resolving handle two.test: conflicting did= TXT records at _atproto.two.test"},
      {"junk.test",
       "resolving handle junk.test: DNS: TXT record at _atproto.junk.test holds no "
       "valid DID: not-a-did; HTTPS: answer from " +
           wk +
           "junk.test/.well-known/atproto-did is not a valid DID: <html>?[31m"
           "hello</html>"},
      {"long.test",
       "resolving handle long.test: DNS: no did= TXT record at _atproto.long.test; "
       "HTTPS: answer from " +
           wk + "long.test/.well-known/atproto-did is not a valid DID: " + std::string(80, 'z') +
           "..."},
      {"huge.test",
       "resolving handle huge.test: DNS: no did= TXT record at _atproto.huge.test; "
       "HTTPS: response body exceeds 10240 bytes"},
      {"liar.test", std::string("handle liar.test resolved to ") + kAlice +
                        ", but that DID document does not claim the handle"},
  };
  for (const auto& c : cases) {
    auto identity = directory.LookupIdentifier(Id(c.handle), {});
    ASSERT_FALSE(identity.has_value()) << c.handle;
    EXPECT_EQ(identity.error().message, c.error);
  }
}

TEST_F(DirectoryTest, ReservedTopLevelDomainsAreNotLookedUp) {
  auto directory = MakeDirectory();
  for (const char* handle :
       {"handle.invalid", "me.local", "x.onion", "a.example", "box.localhost"}) {
    auto identity = directory.LookupIdentifier(Id(handle), {});
    ASSERT_FALSE(identity.has_value()) << handle;
    EXPECT_THAT(identity.error().message, HasSubstr("can not be resolved"));
  }
  // No TXT query was made, so the refusal comes from the name itself and before DNS is asked.
  EXPECT_TRUE(txt_->asked.empty());
}

// Goes from the DID to the handle. The document's handle is resolved in turn and kept only if that
// gives the same DID. alice.test leads back to kAlice, so alice keeps it. Bob's document claims
// alice.test too, but the name leads to kAlice, so he gets handle.invalid. Carol's only alias is
// an https address, which names no handle. An unproven handle does not fail the lookup.
TEST_F(DirectoryTest, DidKeepsItsHandleOnlyWhenItResolvesBack) {
  const std::string carol = "did:plc:aaaaaaaaaaaaaaaaaaaaaaaa";
  Serve(kAlice, Document(kAlice, "Alice.Test"));
  txt_->records["_atproto.alice.test"] = {std::string("did=") + kAlice};
  Serve(kBob, Document(kBob, "alice.test"));
  Serve(carol, nlohmann::json({{"id", carol}, {"alsoKnownAs", {"https://carol.test"}}}).dump());
  auto directory = MakeDirectory();
  struct Case {
    std::string did;
    std::string handle;
  } cases[] = {{kAlice, "alice.test"}, {kBob, "handle.invalid"}, {carol, "handle.invalid"}};
  for (const auto& c : cases) {
    auto identity = directory.LookupIdentifier(Id(c.did), {});
    ASSERT_TRUE(identity.has_value()) << c.did << ": " << identity.error().message;
    EXPECT_EQ(identity->did.String(), c.did);
    EXPECT_EQ(identity->handle.String(), c.handle) << c.did;
  }
}

// With a resolver service configured, a handle neither DNS nor HTTPS resolves is asked
// there, and its answer must still be claimed by the DID document.
TEST_F(DirectoryTest, ResolverServiceIsAskedLastAndItsAnswerChecked) {
  server_.Http().Get("/xrpc/com.atproto.identity.resolveHandle",
                     [this](const httplib::Request& req, httplib::Response& res) {
                       // The asked handle becomes part of the key, so each handle can have its own
                       // resolver answer and its own hit count.
                       Answer("resolve:" + req.get_param_value("handle"), res);
                     });
  Serve(kAlice, Document(kAlice, "alice.test"));
  Serve("resolve:alice.test", nlohmann::json({{"did", kAlice}}).dump());
  // The resolver hands out kAlice for mallory.test, but that document claims only alice.test. A
  // configured resolver is not believed without that check.
  Serve("resolve:mallory.test", nlohmann::json({{"did", kAlice}}).dump());
  // Well-formed JSON whose did is no DID, so the failure lies in the value and not in the parsing.
  Serve("resolve:junk.test", "{\"did\":\"nope\"}");
  Serve("wk:dns.test", kBob);
  Serve(kBob, Document(kBob, "dns.test"));
  txt_->records["_atproto.dns.test"] = {std::string("did=") + kBob};

  DirectoryOptions options;
  options.handleResolver = server_.Url();
  auto directory = MakeDirectory(options);
  auto alice = directory.LookupIdentifier(Id("alice.test"), {});
  ASSERT_TRUE(alice) << alice.error().message;
  EXPECT_EQ(alice->did.String(), kAlice);
  EXPECT_EQ(alice->handle.String(), "alice.test");
  // DNS answered, so the resolver is not asked.
  ASSERT_TRUE(directory.LookupIdentifier(Id("dns.test"), {}));
  // The document lookup for kBob is still made. Only the resolver step is skipped.
  EXPECT_EQ(Hits("resolve:dns.test"), 0);

  auto mallory = directory.LookupIdentifier(Id("mallory.test"), {});
  ASSERT_FALSE(mallory);
  EXPECT_THAT(mallory.error().message, HasSubstr("does not claim the handle"));
  auto junk = directory.LookupIdentifier(Id("junk.test"), {});
  ASSERT_FALSE(junk);
  EXPECT_THAT(junk.error().message, HasSubstr("; resolver: answer from "));
  auto unknown = directory.LookupIdentifier(Id("nobody.test"), {});
  ASSERT_FALSE(unknown);
  // Nothing is served for this handle, so Answer gives a bare 404 and the message has only the
  // status to show.
  EXPECT_THAT(unknown.error().message, HasSubstr("; resolver: XRPC ERROR 404"));

  // Without the setting nothing is asked there.
  ASSERT_FALSE(MakeDirectory().LookupIdentifier(Id("alice.test"), {}));
  // The one hit comes from the first lookup of alice.test. The directory without a resolver fails
  // on the same handle and adds none.
  EXPECT_EQ(Hits("resolve:alice.test"), 1);
}

TEST_F(DirectoryTest, EachWayOfResolvingAHandleIsReportedApart) {
  // DNS and HTTPS name different DIDs, and each must come back in its own field with no choice
  // made between them. No DID document is served, so the call has to succeed without checking
  // either DID against one.
  txt_->records["_atproto.split.test"] = {std::string("did=") + kAlice};
  Serve("wk:split.test", kBob);
  auto answers = MakeDirectory().ResolveHandleEachWay(*ParseHandle("Split.Test"), {});
  EXPECT_EQ(answers.handle, "split.test");
  ASSERT_TRUE(answers.dns);
  EXPECT_EQ(answers.dns->String(), kAlice);
  ASSERT_TRUE(answers.https);
  EXPECT_EQ(answers.https->String(), kBob);
  // No resolver is configured, so this field stays unset. That differs from dns and https below,
  // which are asked and hold a failure.
  EXPECT_FALSE(answers.resolver.has_value());

  auto none = MakeDirectory().ResolveHandleEachWay(*ParseHandle("none.test"), {});
  EXPECT_FALSE(none.dns);
  EXPECT_FALSE(none.https);
}

TEST(IdentitySigningKey, TheAtprotoMethodOfTheDocument) {
  const DID did = *ParseDID(kAlice);
  auto doc = nlohmann::json::parse(Document(kAlice, "alice.test"));
  auto identity = ParseDIDDocument(did, doc.dump());
  ASSERT_TRUE(identity);
  auto key = identity->SigningKey();
  ASSERT_TRUE(key) << key.error().message;
  // The did:key form is "did:key:" followed by the same multibase text that Document puts in
  // publicKeyMultibase.
  EXPECT_EQ(key->DidKey(), "did:key:zQ3shXjHeiBuRCKmM36cuYnm7YEMzhGnCmCyW92sRJ9pribSF");

  // A method controlled by another DID does not count as this DID's key, and the error is the same
  // as if the method were absent.
  doc["verificationMethod"][0]["controller"] = kBob;
  EXPECT_THAT(ParseDIDDocument(did, doc.dump())->SigningKey().error().message,
              HasSubstr("has no #atproto verification method"));
  // The controller is put back first, so that the next failure can come only from the key. The
  // digit 0 in "zBad0" is not in the base58btc alphabet.
  doc["verificationMethod"][0]["controller"] = kAlice;
  doc["verificationMethod"][0]["publicKeyMultibase"] = "zBad0";
  EXPECT_THAT(ParseDIDDocument(did, doc.dump())->SigningKey().error().message,
              HasSubstr("the DID document's #atproto key: key: base58"));
}

TEST_F(DirectoryTest, DocumentFailures) {
  const std::string base = server_.Url("/");
  const std::string deep = std::string(400000, '[') + std::string(400000, ']');
  const std::string wrongId = "did:plc:bbbbbbbbbbbbbbbbbbbbbbbb";
  const std::string gone = "did:plc:cccccccccccccccccccccccc";
  const std::string broken = "did:plc:dddddddddddddddddddddddd";
  const std::string array = "did:plc:eeeeeeeeeeeeeeeeeeeeeeee";
  const std::string big = "did:plc:ffffffffffffffffffffffff";
  const std::string nested = "did:plc:gggggggggggggggggggggggg";
  const std::string down = "did:plc:hhhhhhhhhhhhhhhhhhhhhhhh";
  // Served under one DID while its id names another. Accepting it would let a directory answer
  // with somebody else's document.
  Serve(wrongId, Document(kAlice, "alice.test"));
  // The body is valid JSON, so the 410 status alone has to produce "deactivated".
  Serve(gone, "{}", 410);
  Serve(broken, "{\"id\": ");
  Serve(array, "[1,2]");
  // The padding alone is 1 << 20 = 1048576 bytes, exactly the limit, and the rest of the text
  // takes the body over it. The document is otherwise well formed with a matching id, so only its
  // size is refused.
  Serve(big, "{\"id\":\"" + big + "\",\"pad\":\"" + std::string(1 << 20, 'p') + "\"}");
  Serve(nested, deep);
  Serve(down, "{\"error\":\"oops\"}", 503);
  // kBob is not served, so its 404 becomes "not found". The malformed did:plc, the did:key and the
  // two did:web entries are refused for the form of the identifier, and nothing has to be served
  // for them.
  struct Case {
    std::string did;
    std::string error;
  } cases[] = {
      {kBob, std::string("resolving DID ") + kBob + ": DID not found (" + base + kBob + ")"},
      {gone, "resolving DID " + gone + ": DID is deactivated (" + base + gone + ")"},
      {down, "resolving DID " + down + ": HTTP 503 from " + base + down},
      {wrongId,
       "resolving DID " + wrongId + ": DID document is for a different DID (" + kAlice + ")"},
      {broken, "resolving DID " + broken + ": DID document is not valid JSON"},
      {array, "resolving DID " + array + ": DID document is not a JSON object"},
      {nested, "resolving DID " + nested + ": DID document is not a JSON object"},
      {big, "resolving DID " + big + ": response body exceeds 1048576 bytes"},
      {"did:plc:short", "resolving DID did:plc:short: not a valid did:plc identifier"},
      {"did:key:zQ3shZc2QzApp2oymGvQbzP8eKheVshBHbU4ZYjeXqwSKEn6N",
       "resolving DID did:key:zQ3shZc2QzApp2oymGvQbzP8eKheVshBHbU4ZYjeXqwSKEn6N: unsupported DID "
       "method key"},
      {"did:web:example.com:users:alice",
       "resolving DID did:web:example.com:users:alice: unsupported did:web form: "
       "did:web:example.com:users:alice"},
      {"did:web:example.com%3A8080",
       "resolving DID did:web:example.com%3A8080: unsupported "
       "did:web form: did:web:example.com%3A8080"},
  };
  auto directory = MakeDirectory();
  for (const auto& c : cases) {
    auto identity = directory.LookupIdentifier(Id(c.did), {});
    ASSERT_FALSE(identity.has_value()) << c.did;
    EXPECT_EQ(identity.error().message, c.error);
  }
}

TEST_F(DirectoryTest, DidWebOnLocalhostUsesPlainHttp) {
  // The colon before a port is written %3A in a did:web, because a plain colon separates path
  // parts. With port 2583 the DID would be did:web:localhost%3A2583.
  const std::string did = "did:web:localhost%3A" + std::to_string(server_.Port());
  Serve("did.json", Document(did, "web.test", "http://localhost:2583"));
  auto identity = MakeDirectory().LookupIdentifier(Id(did), {});
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  EXPECT_EQ(identity->did.String(), did);
  EXPECT_EQ(identity->GetServiceEndpoint("atproto_pds"), "http://localhost:2583");
  // The document claims web.test, but neither DNS nor the well-known route has an answer for it,
  // so the handle stays unproven while the lookup succeeds.
  EXPECT_EQ(identity->handle.String(), "handle.invalid");
}

TEST_F(DirectoryTest, PlcHostMayEndWithSlash) {
  Serve(kAlice, Document(kAlice, "alice.test"));
  DirectoryOptions options;
  // Differs from the default host, so MakeDirectory leaves it as it is.
  options.plcHost = server_.Url("/");
  auto identity = MakeDirectory(options).LookupIdentifier(Id(kAlice), {});
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  // The DID route allows a single slash before the DID. A doubled slash would miss it and leave
  // this count at zero.
  EXPECT_EQ(Hits(kAlice), 1);
}

TEST_F(DirectoryTest, CancellationStopsTheLookup) {
  Serve(kAlice, Document(kAlice, "alice.test"));
  {
    // The lock ends with this block. Held across the lookup, it would keep Answer from taking mu_
    // on the server's thread.
    std::lock_guard lock(mu_);
    stall_.insert(kAlice);
  }
  int polls = 0;
  // The first three polls give false and the fourth gives true, so the lookup gets going before it
  // is cancelled. The server stalls on this DID, so cancelling must not depend on an answer
  // arriving.
  auto identity = MakeDirectory().LookupIdentifier(Id(kAlice), [&] { return ++polls > 3; });
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message,
            std::string("resolving DID ") + kAlice + ": request cancelled");

  auto handle = MakeDirectory().LookupIdentifier(Id("alice.test"), [] { return true; });
  ASSERT_FALSE(handle.has_value());
  EXPECT_EQ(handle.error().message, "resolving handle alice.test: request cancelled");
  // Cancelled from the first poll, so not even the TXT query may be made.
  EXPECT_TRUE(txt_->asked.empty());
}

// The DID is set along with the services because a service id may be written in full, as the DID
// plus a fragment, and has to be compared with this identity's own DID.
Identity WithServices(std::vector<Service> services) {
  Identity identity;
  identity.did = *ParseDID(kAlice);
  identity.services = std::move(services);
  return identity;
}

// An id matches as "#atproto_pds" or with this identity's DID in front, but not with another DID
// in front. A matching service still gives no endpoint when its address is not a URL or uses the
// file scheme. Of two usable entries, the first one wins.
TEST(ServiceEndpoint, FindsPdsByShortOrFullIdAndRejectsBadUrls) {
  const std::string full = std::string(kAlice) + "#atproto_pds";
  struct Case {
    std::vector<Service> services;
    std::string endpoint;
  } cases[] = {
      {{}, ""},
      {{{"#atproto_labeler", "AtprotoLabeler", "https://labels.test"}}, ""},
      {{{"#atproto_pds", "AtprotoPersonalDataServer", "https://pds.test"}}, "https://pds.test"},
      {{{full, "AtprotoPersonalDataServer", "http://127.0.0.1:2583"}}, "http://127.0.0.1:2583"},
      {{{"did:plc:other#atproto_pds", "AtprotoPersonalDataServer", "https://pds.test"}}, ""},
      {{{"#atproto_pds", "AtprotoPersonalDataServer", "not a url"}}, ""},
      {{{"#atproto_pds", "AtprotoPersonalDataServer", "file:///etc/passwd"}}, ""},
      {{{"#atproto_pds", "AtprotoPersonalDataServer", ""}}, ""},
      {{{"#atproto_pds", "AtprotoPersonalDataServer", "https://first.test"},
        {"#atproto_pds", "AtprotoPersonalDataServer", "https://second.test"}},
       "https://first.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithServices(c.services).GetServiceEndpoint("atproto_pds"), c.endpoint)
        << (c.services.empty() ? "(none)" : c.services.front().endpoint);
  }
}

TEST(DIDDocument, ReadsOnlyWellFormedParts) {
  auto did = *ParseDID(kAlice);
  nlohmann::json doc = {
      {"id", kAlice},
      {"alsoKnownAs",
       {7, "https://alice.test", "at://not_valid", "at://Alice.Test", "at://b.test"}},
      {"service", {"junk", {{"id", "#atproto_pds"}, {"serviceEndpoint", {{"uri", "x"}}}}}},
  };
  auto identity = ParseDIDDocument(did, doc.dump());
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  // Of the five aliases only the number 7 is dropped. The two that name no valid handle are still
  // kept as strings.
  EXPECT_EQ(identity->alsoKnownAs.size(), 4u);
  ASSERT_TRUE(identity->DeclaredHandle().has_value());
  EXPECT_EQ(identity->DeclaredHandle()->String(), "Alice.Test");
  // The bare string is skipped. The other entry is kept although its endpoint is an object, and it
  // then has no usable address.
  ASSERT_EQ(identity->services.size(), 1u);
  EXPECT_EQ(identity->GetServiceEndpoint("atproto_pds"), "");
  // Parsing a document proves nothing about the handle it declares, so the handle stays invalid
  // until a lookup has resolved it.
  EXPECT_EQ(identity->handle.String(), "handle.invalid");
}

// A DNS answer message for one question with the given TXT rdata blobs.
std::vector<uint8_t> TxtMessage(const std::vector<std::vector<uint8_t>>& rdatas, bool truncated) {
  // A 12-byte header. The two flag values differ only in bit 0x02, which marks a truncated answer.
  // The record count is written to a single byte, so up to 255 records fit.
  std::vector<uint8_t> m = {0x12, 0x34, static_cast<uint8_t>(truncated ? 0x83 : 0x81), 0x80, 0,
                            1,    0,    static_cast<uint8_t>(rdatas.size()),           0,    0,
                            0,    0};
  for (std::string_view label : {"_atproto", "alice", "test"}) {
    // Each label of the name follows its own length: 8 for "_atproto", 5 for "alice", 4 for
    // "test". The zero appended after the loop ends the name.
    m.push_back(static_cast<uint8_t>(label.size()));
    m.insert(m.end(), label.begin(), label.end());
  }
  m.insert(m.end(), {0, 0, 16, 0, 1});
  for (const auto& rdata : rdatas) {
    // The first two bytes point back to offset 12 instead of repeating the name. The question's
    // name starts right after the 12-byte header, so a change to the header's length would break
    // every record.
    m.insert(m.end(), {0xC0, 0x0C, 0, 16, 0, 1, 0, 0, 0x0E, 0x10});
    // The length goes high byte first: 300 bytes of rdata would be written as 1, 44.
    m.push_back(static_cast<uint8_t>(rdata.size() >> 8));
    m.push_back(static_cast<uint8_t>(rdata.size() & 0xFF));
    m.insert(m.end(), rdata.begin(), rdata.end());
  }
  return m;
}

// Builds rdata as character strings, each behind one length byte, so a part can have at most 255
// characters. {"did=x"} becomes 6 bytes: a 5 and the five characters.
std::vector<uint8_t> Strings(std::initializer_list<std::string_view> parts) {
  std::vector<uint8_t> out;
  for (auto part : parts) {
    out.push_back(static_cast<uint8_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

TEST(DnsAnswer, JoinsCharacterStringsPerRecord) {
  // The first record splits its value into strings of 12 and 24 characters, which have to be
  // joined with nothing in between.
  auto message =
      TxtMessage({Strings({"did=did:plc:", "ewvi7nxzyoun6zhxrhs64oiz"}), Strings({""})}, false);
  auto values = ParseTxtAnswer(message);
  ASSERT_TRUE(values.has_value()) << values.error().message;
  EXPECT_EQ(*values, (std::vector<std::string>{"did=did:plc:ewvi7nxzyoun6zhxrhs64oiz", ""}));
}

TEST(DnsAnswer, RejectsMalformedOrTruncatedAnswers) {
  // The length byte promises 5 characters but only 2 follow, so the string would run past the end
  // of its record.
  auto bad = TxtMessage({{5, 'a', 'b'}}, false);
  EXPECT_EQ(ParseTxtAnswer(bad).error().message, "malformed TXT record");
  auto cut = TxtMessage({Strings({"did=x"})}, false);
  // The record declares 6 bytes of rdata and only 3 are left. Here the message itself ends too
  // early, which is a different error from a bad string inside a complete record.
  cut.resize(cut.size() - 3);
  EXPECT_EQ(ParseTxtAnswer(cut).error().message, "malformed DNS answer");
  // The record is complete and well formed, so the truncation flag alone must be enough to refuse
  // the answer.
  EXPECT_EQ(ParseTxtAnswer(TxtMessage({Strings({"x"})}, true)).error().message,
            "DNS answer was truncated");
  // Shorter than the 12-byte header, so the length has to be checked before any header field is
  // read.
  std::vector<uint8_t> tiny = {1, 2, 3};
  EXPECT_FALSE(ParseTxtAnswer(tiny).has_value());
}

}  // namespace
}  // namespace kelpo::atproto

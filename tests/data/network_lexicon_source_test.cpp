// Lexicons resolved over the network, end to end against a local name server and a local
// account publishing its lexicons: the document found, verified and cached; the cache used
// while fresh, and when stale if the network fails; tampered answers refused with their
// reason and never cached; resolution off; and dns_server serving the handle checks too.
#include "data/network_lexicon_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "atproto/encoding/cbor_writer.h"
#include "atproto/temp_dir.h"
#include "data/network_clients.h"
#include "data/record_lint.h"
#include "support/fake_dns_server.h"
#include "support/fake_lexicon_pds.h"
#include "support/schema_records.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;
using kelpo::testing::FakeDnsServer;
using kelpo::testing::FakeLexiconPds;
using kelpo::testing::kLexiconAuthorityDid;
using kelpo::testing::SchemaRecordCar;
using kelpo::testing::SchemaTamper;
using nlohmann::json;

// These tests set what a fake name server and a fake account server will say, ask for a lexicon,
// then look at the verdict, the reason, the cache file and the servers' request counts. Most go
// through Check, which builds a new catalog for each call, so what one call fetched reaches the
// next through the cache file under dataDir. Others hold one NetworkLexiconSource or one catalog
// across several lookups, to see limits and sharing within a run. Answers are set before the
// lookup they are meant for, and counts are taken just before the step they measure.
constexpr const char* kThing = "com.example.thing";

// Reads in binary mode so that two readings can be compared byte for byte. A file that can't be
// opened gives an empty string, not a failure.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// GoogleTest makes a new fixture for each test, so each starts with both servers in their good
// state and an empty data folder, with nothing cached by an earlier test.
class NetworkLexicons : public ::testing::Test {
 protected:
  // The good state that tests then spoil. The TXT name comes from the NSID without its last part,
  // reversed: com.example.thing gives com.example, so _lexicon.example.com.
  void SetUp() override {
    dns.SetTxt("_lexicon.example.com", {"did=" + std::string(kLexiconAuthorityDid)});
    pds.SetRecordCar(kThing, SchemaRecordCar(kThing));
  }

  // One fake server plays both the PLC directory and the PDS, hence plcHost is its address. The
  // shipped folder is a path that is not created, so no shipped document can answer before the
  // network does. Tests with a silent or stalled server pass a short timeout, since they wait it
  // out.
  Settings MakeSettings(std::chrono::seconds timeout = 20s) const {
    Settings s;
    s.plcHost = pds.Url();
    s.dnsServer = dns.Address();
    s.dataDir = data.Path().string();
    s.lexiconShippedDir = (data.Path() / "no-shipped-documents").string();
    s.identityTimeout = timeout;
    return s;
  }

  // The verdict of the record {"n": n} of the thing, and the reason its lexicon is missing.
  std::pair<RecordLint::Verdict, std::string> Check(const Settings& settings, int n = 1) {
    // Built anew for each call, so a second Check in a test has to go through the cache file or
    // the network again.
    atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(settings));
    RecordLinter linter(catalog);
    linter.Prepare({kThing});
    // The schema allows n up to 10, so 1 gives Valid and 11 gives Invalid. Either verdict needs
    // the document; without it the result is NoLexicon.
    const auto cbor = atproto::EncodeRecordJson(json{{"$type", kThing}, {"n", n}}).value();
    const RecordLint lint = linter.Check(kThing, "1", cbor);
    // Keyed by NSID. A lexicon can be missing without an entry here, as when resolution is off;
    // the reason is then an empty string.
    const auto errors = linter.LexiconErrors();
    auto it = errors.find(kThing);
    return {lint.verdict, it == errors.end() ? "" : it->second};
  }

  // Takes the path from LexiconCache itself, so the tests hold no copy of its folder layout.
  std::string CacheFile() const { return LexiconCache(data.Path().string()).PathOf(kThing); }

  FakeDnsServer dns;
  FakeLexiconPds pds;
  testing_support::TempDir data;
};

TEST_F(NetworkLexicons, ADocumentNoFolderHasIsResolvedVerifiedAndCached) {
  EXPECT_EQ(Check(MakeSettings(), 1), std::make_pair(RecordLint::Verdict::Valid, std::string()));
  // An Invalid verdict shows the document's rules were applied, since a lexicon that was merely
  // absent would give NoLexicon.
  EXPECT_EQ(Check(MakeSettings(), 11).first, RecordLint::Verdict::Invalid);
  EXPECT_EQ(dns.AskedNames().front(), "_lexicon.example.com");

  auto cached = LexiconCache(data.Path().string()).Read(kThing);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->did, kLexiconAuthorityDid);
  EXPECT_EQ(cached->uri, std::string("at://") + kLexiconAuthorityDid + "/com.atproto.lexicon.schema/" + kThing);
  // The expected CID is worked out from the schema document itself: encoded as DAG-CBOR, then
  // hashed with SHA-256. The cache must therefore hold the CID of the record, not of the JSON text
  // in its file.
  EXPECT_EQ(cached->cid,
            atproto::Cid::Sha256(atproto::kCodecDagCbor,
                                 atproto::EncodeRecordJson(kelpo::testing::SchemaDocument(kThing)).value())
                .String());
  EXPECT_LE(std::chrono::system_clock::now() - cached->fetched, 5min);
}

TEST_F(NetworkLexicons, AFreshCachedDocumentIsUsedWithoutAskingTheNetwork) {
  ASSERT_EQ(Check(MakeSettings()).first, RecordLint::Verdict::Valid);
  // Counts after the first lookup; the second Check must leave both as they are.
  const int lookups = dns.Lookups();
  const int requests = pds.RecordRequests();
  EXPECT_EQ(requests, 1);
  // Whatever the servers would now say, the cached document stands.
  dns.SetTurn(FakeDnsServer::Turn::Malformed);
  // Both servers would now make a lookup fail with NoLexicon, so the Invalid verdict below can
  // come only from the cached document.
  pds.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::ForgedSignature));
  EXPECT_EQ(Check(MakeSettings(), 11).first, RecordLint::Verdict::Invalid);  // n over 10: checked
  EXPECT_EQ(dns.Lookups(), lookups);
  EXPECT_EQ(pds.RecordRequests(), requests);
}

TEST_F(NetworkLexicons, ABrokenCacheFileIsFetchedAgainAndReplaced) {
  // Three ways to be unusable: text that does not parse, an entry with no document and a fetch
  // time of 1970, and an entry complete and recent whose document has the wrong id. In the last,
  // age can't be the cause of the new fetch, so the id has to be compared.
  const std::string broken[] = {
      "not json",
      json{{"nsid", kThing}, {"did", "x"}, {"uri", "x"}, {"cid", "x"}, {"fetchedAt", 0}}.dump(),
      // Fresh, but its document is the lexicon of another NSID.
      json{{"nsid", kThing},
           {"did", "x"},
           {"uri", "x"},
           {"cid", "x"},
           {"fetchedAt", std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()},
           {"document", kelpo::testing::SchemaDocument("com.example.other")}}
          .dump(),
  };
  for (const auto& text : broken) {
    SCOPED_TRACE(text.substr(0, 40));
    // On the first pass no lookup has made the cache folder yet, and the stream would not create
    // it.
    std::filesystem::create_directories(std::filesystem::path(CacheFile()).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before Check reads it.
    std::ofstream(CacheFile(), std::ios::trunc) << text;
    const int requests = pds.RecordRequests();
    EXPECT_EQ(Check(MakeSettings(), 11).first, RecordLint::Verdict::Invalid);
    // One more request per broken text: the file was not used, and a single fetch was enough.
    EXPECT_EQ(pds.RecordRequests(), requests + 1);
    auto cached = LexiconCache(data.Path().string()).Read(kThing);
    ASSERT_TRUE(cached);
    // The planted entries name the DID x, so the real DID shows the file was overwritten.
    EXPECT_EQ(cached->did, kLexiconAuthorityDid);
  }
}

TEST_F(NetworkLexicons, AStaleDocumentIsFetchedAgainAndKeptWhenTheFetchFails) {
  auto clock = std::chrono::system_clock::now();
  // Each call makes a new source over the same cache folder, as a new run would. The clock is
  // captured by reference, so moving it forward ages the cached document for later sources without
  // any waiting.
  auto source = [&] {
    return NetworkLexiconSource(NetworkClients(MakeSettings(2s)).LexiconResolver(),
                                LexiconCache(data.Path().string()), {}, [&] { return clock; });
  };
  auto first = source().Fetch(kThing);
  ASSERT_TRUE(first && *first) << (first ? "none" : first.error().message);
  const std::string before = ReadAll(CacheFile());

  // A day later a hostile answer: refused, the old document used, the cache untouched.
  clock += kLexiconCacheLifetime + 1h;
  pds.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::OtherRecord));
  auto tampered = source().Fetch(kThing);
  ASSERT_TRUE(tampered && *tampered);
  // The outer result tells success from failure and the inner one whether there is a document,
  // hence the two dereferences.
  EXPECT_EQ(**tampered, **first);
  // Equal bytes mean the fetch time was not renewed either, so the document stays stale and the
  // next source asks the network again.
  EXPECT_EQ(ReadAll(CacheFile()), before);
  // One request for the first fetch and one for the refused answer, which proves the stale
  // document was not served without asking.
  EXPECT_EQ(pds.RecordRequests(), 2);

  // Offline: the cached document still serves.
  dns.SetTurn(FakeDnsServer::Turn::Silent);
  auto offline = source().Fetch(kThing);
  ASSERT_TRUE(offline && *offline);
  EXPECT_EQ(**offline, **first);

  // Back online with the true answer: fetched again and written with its new time.
  dns.SetTurn(FakeDnsServer::Turn::Answer);
  pds.SetRecordCar(kThing, SchemaRecordCar(kThing));
  ASSERT_TRUE(source().Fetch(kThing));
  auto cached = LexiconCache(data.Path().string()).Read(kThing);
  ASSERT_TRUE(cached);
  // The cache file keeps the time in whole seconds, so both sides are cut to seconds. The test's
  // clock is over a lifetime ahead of the real one, so a match shows the source stamped the file
  // with the clock it was given.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(cached->fetched.time_since_epoch()),
            std::chrono::duration_cast<std::chrono::seconds>(clock.time_since_epoch()));
}

TEST_F(NetworkLexicons, HostileAnswersLeaveTheRecordWithoutALexiconAndSayWhy) {
  const std::string uri = std::string("at://") + kLexiconAuthorityDid + "/com.atproto.lexicon.schema/" + kThing;
  const std::string prefix = std::string("resolving the lexicon ") + kThing + ": ";
  // Each case spoils one thing in a good setup. The reason is compared only up to the length given
  // here, so a text such as "not a CAR: " may be followed by the parser's own detail.
  const struct {
    std::string name;
    std::function<void(FakeDnsServer&, FakeLexiconPds&)> setup;
    std::string reason;
  } cases[] = {
      {"garbage TXT", [](FakeDnsServer& d, FakeLexiconPds&) { d.SetTxt("_lexicon.example.com", {"did=<script>"}); },
       prefix + "_lexicon.example.com: did=<script>: not a valid DID"},
      {"several DIDs",
       [](FakeDnsServer& d, FakeLexiconPds&) {
         d.SetTxt("_lexicon.example.com", {"did=did:plc:aaaaaaaaaaaaaaaaaaaaaaaa", "did=did:plc:bbbbbbbbbbbbbbbbbbbbbbbb"});
       },
       prefix + "_lexicon.example.com: several DIDs: did:plc:aaaaaaaaaaaaaaaaaaaaaaaa, did:plc:bbbbbbbbbbbbbbbbbbbbbbbb"},
      {"huge answer", [](FakeDnsServer& d, FakeLexiconPds&) { d.SetTurn(FakeDnsServer::Turn::Huge); },
       prefix + "DNS lookup of _lexicon.example.com: answer exceeds 16384 bytes"},
      {"malformed answer", [](FakeDnsServer& d, FakeLexiconPds&) { d.SetTurn(FakeDnsServer::Turn::Malformed); },
       prefix + "DNS lookup of _lexicon.example.com: malformed DNS answer"},
      {"no PDS", [](FakeDnsServer&, FakeLexiconPds& p) { p.SetHasPds(false); },
       prefix + kLexiconAuthorityDid + ": no PDS in its DID document"},
      {"no record", [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar("com.example.other", {}); },
       ""},  // set below: the thing's record is gone
      {"not a CAR", [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::NotACar)); },
       prefix + uri + ": not a CAR: "},
      {"wrong signature",
       [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::ForgedSignature)); },
       prefix + uri + ": commit signature: signature does not match"},
      {"wrong proof",
       [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::MissingNode)); },
       prefix + uri + ": the proof does not reach the record: missing MST block"},
      {"another record",
       [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::OtherRecord)); },
       prefix + uri + ": the record block is missing"},
      {"id mismatch",
       [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::WrongId)); },
       prefix + uri + ": the record's id is com.example.elsewhere"},
      {"another account",
       [](FakeDnsServer&, FakeLexiconPds& p) { p.SetRecordCar(kThing, SchemaRecordCar(kThing, SchemaTamper::OtherAccount)); },
       prefix + uri + ": the commit names did:plc:kelpootherauthority22222"},
  };
  // A server's answer beyond the limit, and a server that never answers.
  const std::string fetch = prefix + "getRecord " + uri + ": ";
  // Kept apart from the table above because these need a 2 s timeout and their reasons are
  // compared whole. The huge body is 5 << 20 = 5242880 bytes, over the limit of 4194304.
  const struct {
    std::string name;
    std::function<void(FakeLexiconPds&)> setup;
    std::string reason;
  } slowOrHuge[] = {
      {"huge answer", [](FakeLexiconPds& p) { p.SetRecordCar(kThing, std::vector<uint8_t>(5 << 20, 0)); },
       fetch + "request failed: response body exceeds 4194304 bytes"},
      {"stalled answer", [](FakeLexiconPds& p) { p.SetStalls(true); },
       fetch + "request failed: no complete answer within 2 s"},
  };
  for (const auto& [name, setup, want] : slowOrHuge) {
    SCOPED_TRACE(name);
    FakeLexiconPds p;
    setup(p);
    testing_support::TempDir folder;
    // This timeout is the 2 s named in the stalled case's reason; change both together.
    Settings s = MakeSettings(2s);
    s.plcHost = p.Url();
    s.dataDir = folder.Path().string();
    const auto start = std::chrono::steady_clock::now();
    const auto [verdict, reason] = Check(s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // a generous bound: it ends
    EXPECT_EQ(verdict, RecordLint::Verdict::NoLexicon);
    EXPECT_EQ(reason, want);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDnsServer d;
    FakeLexiconPds p;
    // The good answers go in first and the case's setup runs after them, so it overrides just the
    // part it is about.
    d.SetTxt("_lexicon.example.com", {"did=" + std::string(kLexiconAuthorityDid)});
    // The "no record" case publishes only under another NSID, so the thing's record must not be
    // set here or the lookup would succeed.
    if (c.name != "no record") p.SetRecordCar(kThing, SchemaRecordCar(kThing));
    c.setup(d, p);
    testing_support::TempDir folder;
    Settings s = MakeSettings();
    s.plcHost = p.Url();
    s.dnsServer = d.Address();
    s.dataDir = folder.Path().string();
    const auto [verdict, reason] = Check(s);
    EXPECT_EQ(verdict, RecordLint::Verdict::NoLexicon);
    if (c.name == "no record") {
      // The 10 is the length of "getRecord ", space included. What lies between the URI and the
      // server's error name is left open.
      EXPECT_EQ(reason.substr(0, prefix.size() + 10 + uri.size()), prefix + "getRecord " + uri) << reason;
      EXPECT_NE(reason.find("RecordNotFound"), std::string::npos) << reason;
    } else {
      // On a mismatch the whole reason is printed, not just the part compared.
      EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
    }
    // Nothing refused is cached.
    EXPECT_FALSE(std::filesystem::exists(LexiconCache(s.dataDir).PathOf(kThing)));
  }
}

TEST_F(NetworkLexicons, AnOfflineNameServerMeansNoLexiconAndIsAskedOnce) {
  dns.SetTurn(FakeDnsServer::Turn::Silent);
  atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(MakeSettings(1s)));
  // The first two NSIDs share the authority example.com; the third belongs to example.org and
  // would need a TXT lookup of its own.
  for (const char* nsid : {kThing, "com.example.other", "org.example.third"}) {
    auto type = catalog.RecordType(nsid);
    ASSERT_TRUE(type) << type.error().message;
    // Being offline is not an error to the catalog's caller: the call succeeds with a null type,
    // and a caller must check for that.
    EXPECT_EQ(*type, nullptr);
  }
  const auto asked = dns.AskedNames();
  ASSERT_FALSE(asked.empty());
  // Names are checked, not how many there are. No question for _lexicon.example.org shows that
  // after the first failure the catalog stopped asking for other authorities too.
  for (const auto& name : asked) EXPECT_EQ(name, "_lexicon.example.com");
}

TEST_F(NetworkLexicons, ARunResolvesOnlySoManyDocuments) {
  // Without a cache, each Fetch of a new document has to go to the network and count against the
  // limits.
  NetworkLexiconSource source(NetworkClients(MakeSettings()).LexiconResolver(), std::nullopt);
  source.SetLimits(2, std::chrono::hours(1));
  // Two lookups (the second authority publishes nothing), then no more.
  auto first = source.Fetch(kThing);
  ASSERT_TRUE(first && *first);
  auto second = source.Fetch("org.example.none");
  ASSERT_TRUE(second);
  // An authority that publishes nothing gives a success without a document, and this lookup still
  // uses up one of the two.
  EXPECT_FALSE(*second);
  const int lookups = dns.Lookups();
  auto third = source.Fetch("com.example.other");
  // Past the limit the answer is an error, unlike the empty success above, so "not looked up" can
  // be told from "does not exist".
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message,
            "resolving the lexicon com.example.other: not looked up: this run already resolved 2 "
            "lexicons over the network");
  EXPECT_EQ(dns.Lookups(), lookups);

  NetworkLexiconSource spent(NetworkClients(MakeSettings()).LexiconResolver(), std::nullopt);
  // A time allowance of zero is spent before the first lookup, so Fetch refuses at once although
  // none of the 100 lookups has been used.
  spent.SetLimits(100, std::chrono::seconds(0));
  auto late = spent.Fetch(kThing);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message,
            "resolving the lexicon com.example.thing: not looked up: this run's lexicon lookups "
            "took 0 s already");
}

TEST_F(NetworkLexicons, TheDocumentsOfOneNamespaceCostOneTxtLookupAndOneDidDocument) {
  pds.SetRecordCar("com.example.other", SchemaRecordCar("com.example.other"));
  // One catalog serves both NSIDs, because the sharing being counted happens within a run.
  atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(MakeSettings()));
  for (const char* nsid : {kThing, "com.example.other"}) {
    auto type = catalog.RecordType(nsid);
    ASSERT_TRUE(type) << type.error().message;
    EXPECT_NE(*type, nullptr) << nsid;
  }
  EXPECT_EQ(dns.Lookups(), 1);
  // Two records but one DID document: what was learned about the authority is reused for its
  // second lexicon.
  EXPECT_EQ(pds.DidRequests(), 1);
  EXPECT_EQ(pds.RecordRequests(), 2);
}

TEST_F(NetworkLexicons, ResolutionOffAsksNothing) {
  Settings s = MakeSettings();
  s.lexiconResolution = false;
  // The empty reason matters: resolution switched off is not reported as a failed lookup.
  EXPECT_EQ(Check(s), std::make_pair(RecordLint::Verdict::NoLexicon, std::string()));
  EXPECT_EQ(dns.Queries(), 0);
  EXPECT_EQ(pds.RecordRequests(), 0);
  EXPECT_FALSE(std::filesystem::exists(CacheFile()));
}

TEST_F(NetworkLexicons, TheUsersFolderWinsOverTheNetwork) {
  const auto folder = data.Path() / "mine";
  std::filesystem::create_directories(folder);
  json doc = kelpo::testing::SchemaDocument(kThing);
  // Raises the maximum from 10 to 100, so that n = 50 is valid by this document and invalid by the
  // one on the network. The verdict thus tells which was used.
  doc["defs"]["main"]["record"]["properties"]["n"]["maximum"] = 100;
  // The document is found by its file name, the NSID followed by .json.
  std::ofstream(folder / (std::string(kThing) + ".json")) << doc.dump();
  Settings s = MakeSettings();
  s.lexiconDirs = {folder.string()};
  EXPECT_EQ(Check(s, 50).first, RecordLint::Verdict::Valid);
  EXPECT_EQ(dns.Queries(), 0);
}

TEST_F(NetworkLexicons, TheHandleChecksAskTheConfiguredNameServer) {
  const std::string did = "did:plc:kelpohandle2222222222222";
  dns.SetTxt("_atproto.alice.kelpo.test", {"did=" + did});
  auto resolved = NetworkClients(MakeSettings()).Directory().ResolveHandle(
      atproto::ParseHandle("alice.kelpo.test").value(), {});
  ASSERT_TRUE(resolved) << resolved.error().message;
  EXPECT_EQ(resolved->String(), did);
  // The list must match in full: one question, for the handle's own _atproto name, and none for a
  // lexicon.
  EXPECT_EQ(dns.AskedNames(), std::vector<std::string>{"_atproto.alice.kelpo.test"});
}

}  // namespace
}  // namespace kelpo

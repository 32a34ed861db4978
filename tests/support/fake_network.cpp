// A PLC directory and a PDS on loopback, serving the fixture repositories.
#include "support/fake_network.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <chrono>

#include "atproto/encoding/cid.h"

namespace kelpo::testing {

// Runs two httplib servers on loopback: one answers DID documents and audit logs, the other
// repositories, blobs and handle lookups. The DID document carries the second server's port, which
// is how a client gets from one to the other. The constructor fills the account and handle maps
// before it starts the listener threads, so the handlers read those maps without a lock. mu_
// guards only the per-DID request counts and the stop flag. The destructor raises that flag first,
// so that delayed replies give up before the threads are joined.
std::string FixtureRepoDir() { return std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos"; }
std::string FixtureTrustDir() { return std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/trust"; }

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The raw codec goes into the CID along with the hash, so the same bytes under the DAG-CBOR codec
// would have a different CID.
std::string CidOfBytes(std::string_view bytes) {
  return atproto::Cid::Sha256(
             atproto::kCodecRaw,
             {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})
      .String();
}

}  // namespace

std::string FakeNetwork::GoodBlobCid() { return CidOfBytes(kGoodBlobBytes); }
// Hashes "blob-corrupt", while getBlob answers this CID with a longer text, so a client that
// hashes the body gets a different CID.
std::string FakeNetwork::CorruptBlobCid() { return CidOfBytes("blob-corrupt"); }

FakeNetwork::FakeNetwork() : plc_(std::make_unique<httplib::Server>()),
                             pds_(std::make_unique<httplib::Server>()) {
  // Leaves carDir empty, which getRepo reads as FixtureRepoDir(), and keeps the default key.
  // Accounts with files elsewhere set carDir afterwards on the stored entry.
  auto add = [this](const char* did, const char* car, bool hasPds, bool stalls = false) {
    FakeAccount a;
    a.did = did;
    a.carFile = car;
    a.hasPds = hasPds;
    a.stalls = stalls;
    accounts_[a.did] = a;
  };
  add(kTwoCollections, "two-collections.car", true);
  add(kDataModel, "data-model-account.car", true);
  accounts_[kDataModel].carDir = FixtureTrustDir();
  add(kNoPds, "two-collections.car", false);
  // The empty file name makes getRepo answer RepoNotFound, although the DID document still lists a
  // PDS.
  add(kRefused, "", true);
  add(kCorrupt, "bad-block-hash.car", true);
  add(kStalled, "two-collections.car", true, true);
  add(kSlow, "deep-mst-account.car", true);
  accounts_[kSlow].carDir = FixtureTrustDir();
  FakeAccount changing;
  changing.did = kChanging;
  changing.carFile = "mixed.old.car";
  changing.carDir = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";
  changing.laterCarFile = "mixed.new.car";
  accounts_[changing.did] = changing;

  // Both ports are chosen by the system, so they have to be known before a DID document or a base
  // URL can be built from them.
  pdsPort_ = pds_->bind_to_any_port("127.0.0.1");
  plcPort_ = plc_->bind_to_any_port("127.0.0.1");
  // Thrown before either thread exists: destroying a joinable std::thread member during unwinding
  // would terminate the process.
  if (pdsPort_ <= 0 || plcPort_ <= 0) throw std::runtime_error("cannot bind the fake servers");

  // The verification fixtures: accounts with their own keys, handles and PLC logs.
  const std::string trustDir = FixtureTrustDir();
  // With exceptions turned off, a missing or malformed file parses to a discarded value. That is
  // not an array, so these accounts are then left out and construction goes on.
  auto trust = nlohmann::json::parse(ReadFile(trustDir + "/accounts.json"), nullptr, false);
  if (trust.is_array()) {
    for (const auto& a : trust) {
      FakeAccount account;
      account.did = a["did"];
      // An entry with "fetch": false gets no file and is refused by getRepo; an entry without
      // "fetch" counts as true.
      account.carFile = a.value("fetch", true) ? a.value("car", "") : "";
      account.carDir = trustDir;
      account.handle = a["handle"].is_string() ? a["handle"].get<std::string>() : "";
      account.keyType = a["keyForm"];
      // Without a ready multibase key, the first eight characters of "key" are dropped, the length
      // of "did:key:". For example, "did:key:zQ3s" becomes "zQ3s".
      account.publicKeyMultibase = a.contains("publicKeyMultibase")
                                       ? a["publicKeyMultibase"].get<std::string>()
                                       : a["key"].get<std::string>().substr(8);
      account.plcLog = a["plcLog"].is_string() ? trustDir + "/" + a["plcLog"].get<std::string>() : "";
      // An entry whose DID is already present replaces the earlier account. An empty handle is
      // kept out of handles_, so it cannot be resolved.
      accounts_[account.did] = account;
      if (!account.handle.empty()) handles_[account.handle] = account.did;
    }
  }

  plc_->Get(R"(/(did:plc:[a-z2-7]+)/log/audit)",
            [this](const httplib::Request& req, httplib::Response& res) {
              ++totalRequests_;
              auto it = accounts_.find(req.matches[1]);
              // An account without a log gets the same 404 as an unknown DID, even though its DID
              // document is served.
              if (it == accounts_.end() || it->second.plcLog.empty()) {
                res.status = 404;
                res.set_content(R"({"message":"DID not registered"})", "application/json");
                return;
              }
              res.set_content(ReadFile(it->second.plcLog), "application/json");
            });

  // httplib matches the pattern against the whole path, so this route does not catch /log/audit
  // requests.
  plc_->Get(R"(/(did:plc:[a-z2-7]+))", [this](const httplib::Request& req, httplib::Response& res) {
    ++totalRequests_;
    auto it = accounts_.find(req.matches[1]);
    if (it == accounts_.end()) {
      res.status = 404;
      res.set_content(R"({"message":"DID not registered"})", "application/json");
      return;
    }
    const FakeAccount& account = it->second;
    // ordered_json keeps the keys in the order written here. The outermost braces around the
    // verification method make it an array holding one object.
    nlohmann::ordered_json doc = {
        {"@context", {"https://www.w3.org/ns/did/v1"}},
        {"id", it->first},
        // A handle under a reserved name, so that checking it never leaves the machine.
        {"alsoKnownAs", {"at://" + (account.handle.empty() ? std::string("fixture.kelpo.example")
                                                            : account.handle)}},
        {"verificationMethod",
         {{{"id", it->first + "#atproto"},
           {"type", account.keyType},
           {"controller", it->first},
           {"publicKeyMultibase", account.publicKeyMultibase}}}},
        {"service", nlohmann::json::array()},
    };
    // Without a PDS, "service" stays in the document as an empty array.
    if (it->second.hasPds) {
      doc["service"].push_back({{"id", "#atproto_pds"},
                                {"type", "AtprotoPersonalDataServer"},
                                {"serviceEndpoint", "http://127.0.0.1:" + std::to_string(pdsPort_)}});
    }
    res.set_content(doc.dump(), "application/did+ld+json");
  });

  pds_->Get("/xrpc/com.atproto.sync.getRepo",
            [this](const httplib::Request& req, httplib::Response& res) {
              ++totalRequests_;
              std::string did = req.get_param_value("did");
              int asked = 0;
              {
                // The lock has its own scope because the stalling branch locks mu_ again, and a
                // std::mutex must not be locked twice by one thread. Counting comes first, so
                // stalled and refused requests are counted too.
                std::lock_guard lock(mu_);
                asked = ++repoRequests_[did];
              }
              auto it = accounts_.find(did);
              if (it != accounts_.end() && it->second.stalls) {
                std::unique_lock lock(mu_);
                // Waiting releases mu_, so other requests and RepoRequests() carry on meanwhile.
                // After the time limit or a stop, control falls through and the account's file is
                // served as usual.
                stopping_.wait_for(lock, std::chrono::seconds(30), [this] { return stopped_; });
              }
              if (it == accounts_.end() || it->second.carFile.empty()) {
                res.status = 400;
                res.set_content(
                    R"({"error":"RepoNotFound","message":"Could not find repo for DID: )" + did +
                        "\"}",
                    "application/json");
                return;
              }
              const std::string& dir =
                  it->second.carDir.empty() ? FixtureRepoDir() : it->second.carDir;
              if (did == kSlow) {
                // 8 kB every 50 ms, with the length announced; ends when the network does.
                auto body = std::make_shared<std::string>(ReadFile(dir + "/" + it->second.carFile));
                res.set_content_provider(
                    body->size(), "application/vnd.ipld.car",
                    [this, body](size_t offset, size_t length, httplib::DataSink& sink) {
                      std::unique_lock lock(mu_);
                      if (stopping_.wait_for(lock, std::chrono::milliseconds(50),
                                             [this] { return stopped_; })) {
                        // Returning false ends the transfer short of the announced length.
                        return false;
                      }
                      // The socket write may block, and holding mu_ through it would hold up the
                      // other getRepo requests and RepoRequests().
                      lock.unlock();
                      // `length` is what remains to be sent, so the last piece may be shorter. At
                      // 450 kB that makes about 55 pieces and nearly three seconds of waiting.
                      const size_t n = std::min<size_t>(length, 8192);
                      return sink.write(body->data() + offset, n);
                    });
                return;
              }
              // `asked` is 1 for the first request for this DID, so the switch to laterCarFile
              // happens at 2 and stays.
              const std::string& file = asked > 1 && !it->second.laterCarFile.empty()
                                            ? it->second.laterCarFile
                                            : it->second.carFile;
              res.set_content(ReadFile(dir + "/" + file), "application/vnd.ipld.car");
            });

  pds_->Get("/xrpc/com.atproto.identity.resolveHandle",
            [this](const httplib::Request& req, httplib::Response& res) {
              ++totalRequests_;
              auto it = handles_.find(req.get_param_value("handle"));
              if (it == handles_.end()) {
                res.status = 400;
                res.set_content(R"({"error":"InvalidRequest","message":"Unable to resolve handle"})",
                                "application/json");
                return;
              }
              res.set_content(nlohmann::json({{"did", it->second}}).dump(), "application/json");
            });

  pds_->Get("/xrpc/com.atproto.sync.getBlob",
            [this](const httplib::Request& req, httplib::Response& res) {
              ++totalRequests_;
              const std::string cid = req.get_param_value("cid");
              // Any known account will do, because blobs are not tied to their owner here. Only
              // the two served CIDs raise blobRequests_; other requests fall through to the 400.
              if (accounts_.count(req.get_param_value("did")) != 0) {
                if (cid == GoodBlobCid()) {
                  ++blobRequests_;
                  res.set_content(kGoodBlobBytes, "image/jpeg");
                  return;
                }
                if (cid == CorruptBlobCid()) {
                  ++blobRequests_;
                  res.set_content("blob-corrupt, tampered with", "image/jpeg");
                  return;
                }
              }
              res.status = 400;
              res.set_content(R"({"error":"BlobNotFound","message":"Blob not found"})",
                              "application/json");
            });

  // Started last, once the routes and maps are complete, since the handlers use them from other
  // threads.
  plcThread_ = std::thread([this] { plc_->listen_after_bind(); });
  pdsThread_ = std::thread([this] { pds_->listen_after_bind(); });
  // httplib's stop() acts only on a running server, so returning earlier could let the destructor
  // call it too soon and then wait forever in join().
  while (!plc_->is_running() || !pds_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The flag is set under mu_ so that a waiting handler cannot miss it between its check and its
// sleep. Waking the handlers comes before the joins because a listener returns only after its
// workers finish, which a stalled request would delay by up to 30 s.
FakeNetwork::~FakeNetwork() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  stopping_.notify_all();
  plc_->stop();
  pds_->stop();
  if (plcThread_.joinable()) plcThread_.join();
  if (pdsThread_.joinable()) pdsThread_.join();
}

std::string FakeNetwork::PlcUrl() const { return "http://127.0.0.1:" + std::to_string(plcPort_); }
std::string FakeNetwork::PdsUrl() const { return "http://127.0.0.1:" + std::to_string(pdsPort_); }

int FakeNetwork::RepoRequests(const std::string& did) const {
  std::lock_guard lock(mu_);
  // Uses find() because operator[] would insert an entry and cannot be called on a const map.
  auto it = repoRequests_.find(did);
  return it == repoRequests_.end() ? 0 : it->second;
}

}  // namespace kelpo::testing

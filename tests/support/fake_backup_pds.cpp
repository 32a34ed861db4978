// The backup's fake PLC directory and PDS.
#include "support/fake_backup_pds.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "atproto/encoding/cid.h"
#include "support/fake_network.h"

namespace kelpo::testing {

namespace {

// Serves one account's fixture files and a set of added blobs from two local HTTP servers: one
// answers with the DID document and audit log, the other with the repo, the handle and the blobs.
// The constructor binds both ports, Start registers the handlers and begins listening, and the
// destructor stops and joins. Handlers read the blob map without the mutex, so blobs are to be
// added before requests arrive. The mutex covers the recorded cursors, the request counts and the
// two stall flags.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The status is 400, not 404, so a client has to read the error name in the body to recognise a
// missing blob.
void BlobNotFound(httplib::Response& res) {
  res.status = 400;
  res.set_content(R"({"error":"BlobNotFound","message":"Blob not found"})", "application/json");
}

}  // namespace

BackupAccount BackupAccount::FromTrustFixture(const std::string& name) {
  const std::string dir = FixtureTrustDir();
  auto accounts = nlohmann::json::parse(ReadWhole(dir + "/accounts.json"));
  for (const auto& a : accounts) {
    if (a["name"] != name) continue;
    BackupAccount account;
    account.did = a["did"];
    account.carPath = dir + "/" + a["car"].get<std::string>();
    account.keyType = a["keyForm"];
    // Without a field of its own, the multibase key is cut out of "key" by dropping the first
    // eight characters, the length of "did:key:".
    account.publicKeyMultibase = a.contains("publicKeyMultibase")
                                     ? a["publicKeyMultibase"].get<std::string>()
                                     : a["key"].get<std::string>().substr(8);
    // A null handle or log leaves the string empty, which the handlers take as "none" and answer
    // with an error.
    if (a["handle"].is_string()) account.handle = a["handle"];
    if (a["plcLog"].is_string()) account.plcLogPath = dir + "/" + a["plcLog"].get<std::string>();
    return account;
  }
  throw std::runtime_error("no trust fixture " + name);
}

FakeBackupPds::FakeBackupPds(BackupAccount account, size_t pageSize)
    : account_(std::move(account)), pageSize_(pageSize), plc_(std::make_unique<httplib::Server>()),
      pds_(std::make_unique<httplib::Server>()) {
  // Binding here, before anything listens, fixes the port numbers early, so PlcUrl and PdsUrl
  // already work before Start.
  pdsPort_ = pds_->bind_to_any_port("127.0.0.1");
  plcPort_ = plc_->bind_to_any_port("127.0.0.1");
  if (pdsPort_ <= 0 || plcPort_ <= 0) throw std::runtime_error("cannot bind the fake servers");
}

// The CID is computed from the true bytes whatever the serve mode. Adding the same bytes again
// gives the same CID, so the later mode replaces the earlier one.
std::string FakeBackupPds::AddBlob(const std::string& bytes, Serve serve) {
  const std::string cid =
      atproto::Cid::Sha256(atproto::kCodecRaw,
                           {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})
          .String();
  blobs_[cid] = Blob{bytes, serve};
  return cid;
}

void FakeBackupPds::Start() {
  plc_->Get(R"(/(did:[a-z]+:[a-zA-Z0-9.:%-]+)/log/audit)",
            [this](const httplib::Request& req, httplib::Response& res) {
              if (req.matches[1] != account_.did || account_.plcLogPath.empty()) {
                res.status = 404;
                res.set_content(R"({"message":"DID not registered"})", "application/json");
                return;
              }
              res.set_content(ReadWhole(account_.plcLogPath), "application/json");
            });
  // The character class has no slash, so this pattern cannot match the /log/audit path above.
  plc_->Get(R"(/(did:[a-z]+:[a-zA-Z0-9.:%-]+))",
            [this](const httplib::Request& req, httplib::Response& res) {
              if (req.matches[1] != account_.did) {
                res.status = 404;
                res.set_content(R"({"message":"DID not registered"})", "application/json");
                return;
              }
              // Built here rather than read from a fixture, because the service endpoint must
              // carry the port bound in this run. The extra braces make verificationMethod and
              // service arrays of one object.
              nlohmann::ordered_json doc = {
                  {"@context", {"https://www.w3.org/ns/did/v1"}},
                  {"id", account_.did},
                  {"alsoKnownAs",
                   {"at://" + (account_.handle.empty() ? std::string("backup.kelpo.example")
                                                       : account_.handle)}},
                  {"verificationMethod",
                   {{{"id", account_.did + "#atproto"},
                     {"type", account_.keyType},
                     {"controller", account_.did},
                     {"publicKeyMultibase", account_.publicKeyMultibase}}}},
                  {"service",
                   {{{"id", "#atproto_pds"},
                     {"type", "AtprotoPersonalDataServer"},
                     {"serviceEndpoint", PdsUrl()}}}},
              };
              res.set_content(doc.dump(), "application/did+ld+json");
            });

  pds_->Get("/xrpc/com.atproto.sync.getRepo", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("did") != account_.did) {
      res.status = 400;
      res.set_content(R"({"error":"RepoNotFound","message":"Could not find repo"})", "application/json");
      return;
    }
    res.set_content(ReadWhole(account_.carPath), "application/vnd.ipld.car");
  });

  pds_->Get("/xrpc/com.atproto.identity.resolveHandle",
            [this](const httplib::Request& req, httplib::Response& res) {
              // The empty check comes first because an absent parameter reads as "", which would
              // otherwise equal the handle of an account that has none.
              if (account_.handle.empty() || req.get_param_value("handle") != account_.handle) {
                res.status = 400;
                res.set_content(R"({"error":"InvalidRequest","message":"Unable to resolve handle"})",
                                "application/json");
                return;
              }
              res.set_content(nlohmann::json({{"did", account_.did}}).dump(), "application/json");
            });

  pds_->Get("/xrpc/com.atproto.sync.listBlobs", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string cursor = req.get_param_value("cursor");
    {
      std::lock_guard lock(mu_);
      cursors_.push_back(cursor);
    }
    nlohmann::json page = {{"cids", nlohmann::json::array()}};
    // The extra entries go out on the first page only and do not count towards pageSize_.
    if (cursor.empty()) {
      for (const std::string& text : extraListed_) page["cids"].push_back(text);
    }
    // The cursor is the last CID of the page before, so upper_bound resumes just after it. With
    // blobs A, B, C and a page size of 2, the first page holds A and B with cursor B, the second
    // holds C and no cursor, which ends the listing.
    auto it = cursor.empty() ? blobs_.begin() : blobs_.upper_bound(cursor);
    for (size_t n = 0; it != blobs_.end() && n < pageSize_; ++it, ++n) page["cids"].push_back(it->first);
    if (it != blobs_.end()) page["cursor"] = std::prev(it)->first;
    res.set_content(page.dump(), "application/json");
  });

  pds_->Get("/xrpc/com.atproto.sync.getBlob", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string cid = req.get_param_value("cid");
    bool stopStalling = false;
    {
      // Requests are counted before the lookup, so refused ones count too. The flag is copied to
      // release the lock before answering.
      std::lock_guard lock(mu_);
      ++requests_[cid];
      stopStalling = stopStalling_;
    }
    auto it = blobs_.find(cid);
    // A blob marked NotFound is still in the map, so listBlobs names it although it is refused
    // here.
    if (req.get_param_value("did") != account_.did || it == blobs_.end() ||
        it->second.serve == Serve::NotFound) {
      BlobNotFound(res);
      return;
    }
    const Blob& blob = it->second;
    // The added text makes the body hash to something other than the requested CID, while the
    // answer still looks successful.
    if (blob.serve == Serve::Tampered) {
      res.set_content(blob.bytes + " tampered", "application/octet-stream");
      return;
    }
    if (blob.serve == Serve::StallHalfway && !stopStalling) {
      // The provider runs after this handler has returned, so it points at the bytes in the map
      // instead of at a local.
      const std::string* bytes = &blob.bytes;
      res.set_content_provider(
          bytes->size(), "application/octet-stream",
          [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
            // The full length is announced but half is sent: for 6 bytes, 3 go out at offset 0,
            // and the next call, at offset 3, waits below. Only after that write is the stall
            // reported to WaitUntilStalled.
            if (offset == 0) {
              if (!sink.write(bytes->data(), bytes->size() / 2)) return false;
              std::lock_guard lock(mu_);
              stalled_ = true;
              changed_.notify_all();
              return true;
            }
            // The rest never comes: the answer ends, cut short, once the test says so.
            std::unique_lock lock(mu_);
            // Returning false makes the server drop the connection, so the client sees fewer bytes
            // than announced. The 60 seconds bound the wait if StopStalling is not called.
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return stopStalling_; });
            return false;
          });
      return;
    }
    res.set_content(blob.bytes, "application/octet-stream");
  });

  plcThread_ = std::thread([this] { plc_->listen_after_bind(); });
  pdsThread_ = std::thread([this] { pds_->listen_after_bind(); });
  // Returning only when both servers run means that requests can be answered at once and that a
  // stop soon afterwards takes effect.
  while (!plc_->is_running() || !pds_->is_running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeBackupPds::~FakeBackupPds() {
  // This must precede the stops: a handler still waiting in a stall would hold up the join of its
  // server's thread.
  StopStalling();
  plc_->stop();
  pds_->stop();
  if (plcThread_.joinable()) plcThread_.join();
  if (pdsThread_.joinable()) pdsThread_.join();
}

std::string FakeBackupPds::PlcUrl() const { return "http://127.0.0.1:" + std::to_string(plcPort_); }
std::string FakeBackupPds::PdsUrl() const { return "http://127.0.0.1:" + std::to_string(pdsPort_); }

// Returns a copy taken under the lock. A request for the first page is recorded as an empty
// string.
std::vector<std::string> FakeBackupPds::Cursors() const {
  std::lock_guard lock(mu_);
  return cursors_;
}

int FakeBackupPds::BlobRequests(const std::string& cid) const {
  std::lock_guard lock(mu_);
  auto it = requests_.find(cid);
  return it == requests_.end() ? 0 : it->second;
}

bool FakeBackupPds::WaitUntilStalled(int seconds) {
  std::unique_lock lock(mu_);
  // The predicate is tested before waiting, so a stall that began before this call is noticed too.
  // False means the time ran out.
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stalled_; });
}

void FakeBackupPds::StopStalling() {
  std::lock_guard lock(mu_);
  // The flag is not reset: later requests for a stalling blob get it whole.
  stopStalling_ = true;
  changed_.notify_all();
}

}  // namespace kelpo::testing

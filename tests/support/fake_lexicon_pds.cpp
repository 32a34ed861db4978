// The lexicon-publishing account's directory and PDS.
#include "support/fake_lexicon_pds.h"

#include <nlohmann/json.hpp>

#include "atproto/local_server.h"
#include "support/live_repo.h"
#include "support/schema_records.h"

namespace kelpo::testing {

// Serves a DID document and schema record CARs from one local HTTP server, with two routes set up
// in the constructor. The handlers run while tests change the answers, so the handle and the CARs
// are read under mu_ and the switches and counters are atomics. The document gives this same
// server as the PDS, which leads a client from the first route to the second.
FakeLexiconPds::FakeLexiconPds() {
  server_ = std::make_unique<testing_support::LocalServer>([this](httplib::Server& http) {
    http.Get("/" + std::string(kLexiconAuthorityDid), [this](const httplib::Request&, httplib::Response& res) {
      ++didRequests_;
      const std::string did = kLexiconAuthorityDid;
      std::string handle;
      {
        std::lock_guard lock(mu_);
        handle = handle_;
      }
      nlohmann::ordered_json doc = {
          {"@context", {"https://www.w3.org/ns/did/v1"}},
          {"id", did},
          {"alsoKnownAs", {"at://" + handle}},
          {"verificationMethod",
           {{{"id", did + "#atproto"},
             {"type", "Multikey"},
             {"controller", did},
             {"publicKeyMultibase", FollowKey().Public().Multikey()}}}},
      };
      if (hasPds_) {
        doc["service"] = {{{"id", "#atproto_pds"}, {"type", "AtprotoPersonalDataServer"}, {"serviceEndpoint", Url()}}};
      }
      res.set_content(doc.dump(), "application/did+ld+json");
    });
    http.Get("/xrpc/com.atproto.sync.getRecord", [this](const httplib::Request& req, httplib::Response& res) {
      // Counted before anything is decided, so stalled and not-found requests count too.
      ++recordRequests_;
      if (stalls_) {
        // Stalls before mu_ is taken; otherwise a held request would block SetRecordCar and
        // SetHandle.
        server_->Stall();
        return;
      }
      std::lock_guard lock(mu_);
      auto it = cars_.find(req.get_param_value("rkey"));
      // The record key is the NSID given to SetRecordCar. A wrong DID or collection gets the same
      // 404 as an unknown key.
      if (req.get_param_value("did") != kLexiconAuthorityDid ||
          req.get_param_value("collection") != "com.atproto.lexicon.schema" || it == cars_.end()) {
        res.status = 404;
        res.set_content(R"({"error":"RecordNotFound","message":"Could not locate record"})", "application/json");
        return;
      }
      res.set_content(std::string(it->second.begin(), it->second.end()), "application/vnd.ipld.car");
    });
  });
}

// The server's thread reads the members declared after it: it stops first.
FakeLexiconPds::~FakeLexiconPds() { server_->Stop(); }

std::string FakeLexiconPds::Url() const { return server_->Url(); }

void FakeLexiconPds::SetHandle(std::string handle) {
  std::lock_guard lock(mu_);
  handle_ = std::move(handle);
}

void FakeLexiconPds::SetRecordCar(const std::string& nsid, std::vector<uint8_t> car) {
  std::lock_guard lock(mu_);
  cars_[nsid] = std::move(car);
}

}  // namespace kelpo::testing

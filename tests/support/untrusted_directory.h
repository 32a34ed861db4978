// A PLC directory and PDS on 127.0.0.1 for one account whose answers cannot be trusted: the
// DID document names the verification methods a test gives (none, an unknown key type, the
// fixtures' key), the operation log is whatever text the test gives, and getRepo serves the
// two-collections fixture, which is this account's and signed with the fixtures' key.
#pragma once

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "atproto/local_server.h"
#include "support/fake_network.h"

namespace kelpo::testing {

class UntrustedDirectory {
 public:
  static constexpr const char* kDid = "did:plc:kelpofixture22222222222a";
  // The key the repository fixtures are signed with.
  static constexpr const char* kFixtureKey = "zQ3sharxPuUjHRdu7bD1JWFtK4bZbFrgJaXGMcWPeG52f7Njt";

  // The #atproto method of the account with this type and key.
  static nlohmann::json Method(const std::string& type, const std::string& key = kFixtureKey) {
    return {{"id", std::string(kDid) + "#atproto"}, {"type", type}, {"controller", kDid},
            {"publicKeyMultibase", key}};
  }
  // An operation log whose one operation holds an array nested `depth` levels deep.
  static std::string DeepAuditLog(size_t depth) {
    return R"([{"did":")" + std::string(kDid) +
           R"(","cid":"x","createdAt":"2024-01-01T00:00:00.000Z","nullified":false,)"
           R"("operation":{"type":"plc_operation","prev":null,"services":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}]";
  }

  UntrustedDirectory(nlohmann::json methods, std::string auditLog = "[]") {
    std::ifstream in(FixtureRepoDir() + "/two-collections.car", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string car = bytes.str();
    server_ = std::make_unique<testing_support::LocalServer>(
        [methods, auditLog, car](httplib::Server& s) {
          s.Get(std::string("/") + kDid + "/log/audit",
                [auditLog](const httplib::Request&, httplib::Response& res) {
                  res.set_content(auditLog, "application/json");
                });
          // The PDS is this server: its address as the request reached it (the server's own
          // object is not read from its threads).
          s.Get(std::string("/") + kDid, [methods](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json doc = {{"id", kDid},
                                  {"verificationMethod", methods},
                                  {"service",
                                   {{{"id", "#atproto_pds"},
                                     {"type", "AtprotoPersonalDataServer"},
                                     {"serviceEndpoint", "http://" + req.get_header_value("Host")}}}}};
            res.set_content(doc.dump(), "application/did+ld+json");
          });
          s.Get("/xrpc/com.atproto.sync.getRepo",
                [car](const httplib::Request&, httplib::Response& res) {
                  res.set_content(car, "application/vnd.ipld.car");
                });
        });
  }

  // Base URL of both, for KELPO_PLC_HOST.
  std::string Url() const { return server_->Url(); }

 private:
  std::unique_ptr<testing_support::LocalServer> server_;
};

}  // namespace kelpo::testing

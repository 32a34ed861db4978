// Sub-commands as processes against a local PLC directory and PDS whose answers cannot be
// trusted: a PLC operation log nested 200,000 levels deep, and DID documents that give no
// key to check a repository's signature with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atproto/local_server.h"
#include "support/fake_network.h"
#include "support/program_test.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunResult;
using kelpo::testing_support::LocalServer;

constexpr const char* kDid = "did:plc:kelpofixture22222222222a";
// The key the repository fixtures are signed with.
constexpr const char* kFixtureKey = "zQ3sharxPuUjHRdu7bD1JWFtK4bZbFrgJaXGMcWPeG52f7Njt";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

nlohmann::json Method(const std::string& type, const std::string& key) {
  return {{"id", std::string(kDid) + "#atproto"}, {"type", type}, {"controller", kDid},
          {"publicKeyMultibase", key}};
}

class UntrustedAnswersTest : public kelpo::testing::ProgramTest {
 protected:
  // Serves `methods` as the DID document's verification methods, `auditLog` as its PLC
  // operation log and the two-collections fixture as its repository.
  void Serve(nlohmann::json methods, std::string auditLog = "[]") {
    const std::string car = ReadBytes(FixtureRepoDir() + "/two-collections.car");
    server = std::make_unique<LocalServer>([this, methods, auditLog, car](httplib::Server& s) {
      s.Get(std::string("/") + kDid + "/log/audit",
            [auditLog](const httplib::Request&, httplib::Response& res) {
              res.set_content(auditLog, "application/json");
            });
      s.Get(std::string("/") + kDid, [this, methods](const httplib::Request&, httplib::Response& res) {
        nlohmann::json doc = {{"id", kDid},
                              {"verificationMethod", methods},
                              {"service",
                               {{{"id", "#atproto_pds"},
                                 {"type", "AtprotoPersonalDataServer"},
                                 {"serviceEndpoint", server->Url()}}}}};
        res.set_content(doc.dump(), "application/did+ld+json");
      });
      s.Get("/xrpc/com.atproto.sync.getRepo", [car](const httplib::Request&, httplib::Response& res) {
        res.set_content(car, "application/vnd.ipld.car");
      });
    });
    env["KELPO_PLC_HOST"] = server->Url();
  }

  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  fs::path DataFile() const { return root / "home/.config/kelpo/data" / (std::string(kDid) + ".car"); }

  std::unique_ptr<LocalServer> server;
};

TEST_F(UntrustedAnswersTest, WhoisReportsADeepOperationLogAsNotChecked) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Serve(nlohmann::json::array({Method("Multikey", kFixtureKey)}),
        R"([{"did":")" + std::string(kDid) +
            R"(","cid":"x","createdAt":"2024-01-01T00:00:00.000Z","nullified":false,)"
            R"("operation":{"type":"plc_operation","prev":null,"services":)" + deep + "}}]");
  RunResult r = Run({"whois", kDid});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\nPLC operation log: not checked: the PLC audit log: JSON nesting too deep "
                       "(more than 256 levels)\n"),
            std::string::npos)
      << r.out;
  RunResult json = Run({"whois", "--json", kDid});
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;
}

// A download nothing vouches for is refused like a forged one and the earlier copy stays;
// the same file opened from disk still loads, its signature shown as not checked.
TEST_F(UntrustedAnswersTest, ADownloadWhoseSignatureCannotBeCheckedIsRefused) {
  const struct {
    const char* name;
    nlohmann::json methods;
    std::string error;
  } cases[] = {
      {"no #atproto key", nlohmann::json::array(),
       "repository verification failed: signature not checked: the DID document has no #atproto "
       "verification method; tree valid; 4 records, "},
      {"unknown key type", nlohmann::json::array({Method("Ed25519VerificationKey2030", kFixtureKey)}),
       "repository verification failed: signature not checked: the DID document's #atproto key: "},
  };
  const std::string earlier = ReadBytes(FixtureTrustDir() + "/k256-good.car");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.methods);
    fs::create_directories(DataFile().parent_path());
    std::ofstream(DataFile(), std::ios::binary | std::ios::trunc) << earlier;

    RunResult fetched = Run({"dump", kDid});
    EXPECT_EQ(fetched.status, 1) << fetched.out;
    EXPECT_TRUE(fetched.out.empty()) << fetched.out;
    EXPECT_NE(fetched.err.find("Error: " + c.error), std::string::npos) << fetched.err;
    EXPECT_EQ(ReadBytes(DataFile()), earlier) << "the earlier copy stays byte for byte";

    const std::string file = FixtureRepoDir() + "/two-collections.car";
    RunResult opened = Run({"dump", file});
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(nlohmann::json::parse(opened.out, nullptr, false).value("did", ""), kDid);
    RunResult verified = Run({"verify", file});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.out.rfind("signature not checked: the DID document", 0), 0u) << verified.out;
  }
  // With the account's key the same download is taken.
  Serve(nlohmann::json::array({Method("Multikey", kFixtureKey)}));
  RunResult good = Run({"dump", kDid});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(ReadBytes(DataFile()), ReadBytes(FixtureRepoDir() + "/two-collections.car"));
}

}  // namespace
}  // namespace kelpo

// Sub-commands as processes against a local PLC directory and PDS whose answers cannot be
// trusted: a PLC operation log nested 200,000 levels deep, and DID documents that give no
// key to check a repository's signature with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/untrusted_directory.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunResult;
using kelpo::testing::UntrustedDirectory;

constexpr const char* kDid = UntrustedDirectory::kDid;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UntrustedAnswersTest : public kelpo::testing::ProgramTest {
 protected:
  void Serve(nlohmann::json methods, std::string auditLog = "[]") {
    server = std::make_unique<UntrustedDirectory>(std::move(methods), std::move(auditLog));
    env["KELPO_PLC_HOST"] = server->Url();
  }

  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  fs::path DataFile() const { return root / "home/.config/kelpo/data" / (std::string(kDid) + ".car"); }

  std::unique_ptr<UntrustedDirectory> server;
};

TEST_F(UntrustedAnswersTest, WhoisReportsADeepOperationLogAsNotChecked) {
  // 400 KB, far under the log's size cap.
  Serve(nlohmann::json::array({UntrustedDirectory::Method("Multikey")}),
        UntrustedDirectory::DeepAuditLog(200000));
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
      {"unknown key type", nlohmann::json::array({UntrustedDirectory::Method("Ed25519VerificationKey2030")}),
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
  Serve(nlohmann::json::array({UntrustedDirectory::Method("Multikey")}));
  RunResult good = Run({"dump", kDid});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(ReadBytes(DataFile()), ReadBytes(FixtureRepoDir() + "/two-collections.car"));
}

}  // namespace
}  // namespace kelpo

// The verification step of a load: fetched repositories verified before they replace the
// account's file (a refused one leaves the earlier file as it was), files verified with
// the DID document of their commit's did, and offline.
#include "data/models/pds_verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using testing::FakeNetwork;
using testing::FixtureTrustDir;

std::string DidOf(const std::string& name) {
  std::ifstream in(FixtureTrustDir() + "/accounts.json");
  for (const auto& a : nlohmann::json::parse(in)) {
    if (a["name"] == name) return a["did"];
  }
  return "";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class VerifyLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelpo-verify-load-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    config.Set("data", dir.string());
    config.Set("plc_host", net.PlcUrl());
  }
  void TearDown() override { fs::remove_all(dir); }

  FakeNetwork net;
  ConfigStore config;
  fs::path dir;
};

TEST_F(VerifyLoad, AFetchedRepositoryIsVerifiedAgainstTheAccount) {
  for (const char* name : {"k256-good", "p256-good"}) {
    SCOPED_TRACE(name);
    PdsFetchResult got = NewPdsFromDid(DidOf(name), config);
    ASSERT_TRUE(got.status) << got.status.error().message;
    ASSERT_TRUE(got.pds->verification);
    EXPECT_TRUE(got.pds->verification->Verified()) << got.pds->verification->Line();
    EXPECT_EQ(got.pds->verification->expectedDid, DidOf(name));
  }
}

// A refused download never replaces the file already there, and leaves nothing behind.
TEST_F(VerifyLoad, ARefusedDownloadKeepsTheEarlierFile) {
  for (const char* name : {"tampered-did", "tampered-other-key", "tampered-high-s",
                           "tampered-layer"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / (DidOf(name) + ".car");
    { std::ofstream(file, std::ios::trunc) << "the earlier copy"; }
    PdsFetchResult got = NewPdsFromDid(DidOf(name), config);
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.pds, nullptr);
    EXPECT_EQ(got.status.error().message.rfind("repository verification failed: ", 0), 0u)
        << got.status.error().message;
    EXPECT_EQ(ReadAll(file), "the earlier copy");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

// A fetched repository is taken only verified: a signature that could not be checked
// refuses it as an invalid one does, offline or not.
TEST(RefuseFailed, OnlyAVerifiedRepositoryPasses) {
  const struct {
    const char* name;
    atproto::SignatureStatus signature;
    bool offline;
    std::optional<std::string> treeError;
    bool refused;
  } cases[] = {
      {"verified", atproto::SignatureStatus::Valid, false, std::nullopt, false},
      {"signature invalid", atproto::SignatureStatus::Invalid, false, std::nullopt, true},
      {"signature not checked", atproto::SignatureStatus::NotChecked, false, std::nullopt, true},
      {"not checked, offline", atproto::SignatureStatus::NotChecked, true, std::nullopt, true},
      {"tree invalid", atproto::SignatureStatus::Valid, false, "empty MST node", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    atproto::RepoVerification v;
    v.did = v.expectedDid.emplace("did:plc:kelpofixture22222222222a");
    v.signature = c.signature;
    v.offline = c.offline;
    v.treeError = c.treeError;
    if (c.signature == atproto::SignatureStatus::NotChecked) {
      v.signatureDetail = "the DID document has no #atproto verification method";
    }
    auto refused = RefuseFailed(v);
    EXPECT_EQ(!refused, c.refused);
    if (!refused) {
      EXPECT_EQ(refused.error().message, "repository verification failed: " + v.Line());
      EXPECT_TRUE(refused.error().Is(ErrorKind::CheckFailed));
    }
  }
}

TEST_F(VerifyLoad, AFileIsVerifiedWithTheDocumentOfItsCommitsDid) {
  const std::string path = FixtureTrustDir() + "/p256-good.car";
  FetchSettings settings = *ReadFetchSettings(config);
  PdsFetchResult got = LoadPdsFromCar(path, {}, &settings);
  ASSERT_TRUE(got.status) << got.status.error().message;
  ASSERT_TRUE(got.pds->verification);
  EXPECT_TRUE(got.pds->verification->Verified()) << got.pds->verification->Line();
  EXPECT_FALSE(got.pds->verification->expectedDid);

  // A file that fails a check is still opened, with the fault in its verification.
  PdsFetchResult forged = LoadPdsFromCar(FixtureTrustDir() + "/tampered-other-key.car", {}, &settings);
  ASSERT_TRUE(forged.status) << forged.status.error().message;
  EXPECT_EQ(forged.pds->verification->signature, atproto::SignatureStatus::Invalid);

  // Without an answer from the network the signature is not checked; the tree still is.
  settings.plcHost = "http://127.0.0.1:1";
  PdsFetchResult offline = LoadPdsFromCar(FixtureTrustDir() + "/tampered-layer.car", {}, &settings);
  ASSERT_TRUE(offline.status) << offline.status.error().message;
  const auto& v = *offline.pds->verification;
  EXPECT_EQ(v.signature, atproto::SignatureStatus::NotChecked);
  EXPECT_TRUE(v.offline);
  EXPECT_FALSE(v.TreeValid());
  EXPECT_EQ(v.Line().rfind("signature not checked (offline): ", 0), 0u) << v.Line();
}

}  // namespace
}  // namespace kelpo

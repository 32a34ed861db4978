// `kelpo verify --key <did:key> file.car`: the signature checked offline against the key
// given, the DID never resolved; a wrong key fails, a malformed one is a usage error.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_network.h"
#include "support/program_test.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunResult;

// kK256 verifies k256-good.car and kP256 verifies p256-good.car. The table below also swaps them,
// so a mismatch there comes from a well-formed key that belongs to the other file.
constexpr const char* kK256 = "did:key:zQ3shRfVAKDCtZPD1rFzrEqdQ8y1SBp8XQdohEpZEEFxashbe";
constexpr const char* kP256 = "did:key:zDnaeq714rg6gVr8ZyzL6rjKu3xKEMqQpsoRom8RFfCiJ6u1g";

class VerifyKeyTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Nothing answers here: a verification that asked the directory would say "offline".
    env["KELPO_PLC_HOST"] = "http://127.0.0.1:1";
  }
  // `car` is a bare file name in the trust fixture folder. The key is an argument of its own, so
  // an empty one still follows --key instead of the file name taking its place.
  RunResult Verify(const std::string& key, const std::string& car) {
    return RunProgram(KELPO_BINARY, {"verify", "--key", key, FixtureTrustDir() + "/" + car});
  }
};

TEST_F(VerifyKeyTest, TheSignatureIsCheckedWithTheKeyGiven) {
  struct Case {
    const char* key;
    const char* car;
    int status;
    std::string line;  // the start of the line printed
  };
  // Two matching pairs, the same files with the keys swapped, then altered files. In the last row
  // the signature holds yet the status is 1, because a fault in the tree is enough to fail the
  // command.
  const Case cases[] = {
      {kK256, "k256-good.car", 0,
       std::string("signature valid (secp256k1 key ") + kK256 + "); tree valid; 4 records, "},
      {kP256, "p256-good.car", 0,
       std::string("signature valid (P-256 key ") + kP256 + "); tree valid; 3 records, "},
      {kP256, "k256-good.car", 1, "signature invalid: commit signature: signature does not match"},
      {kK256, "p256-good.car", 1, "signature invalid: commit signature: signature does not match"},
      {kK256, "tampered-other-key.car", 1, "signature invalid: commit signature: signature does not match"},
      {kP256, "tampered-high-s.car", 1, "signature invalid: commit signature: high-S signature"},
      {kK256, "tampered-missing-record.car", 1, "signature valid (secp256k1 key "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.car) + " " + c.key);
    RunResult r = Verify(c.key, c.car);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // rfind with position 0 can match at index 0 alone, so this asks whether the output starts
    // with the line.
    EXPECT_EQ(r.out.rfind(c.line, 0), 0u) << r.out;
  }
  // The tree is still checked.
  RunResult missing = Verify(kK256, "tampered-missing-record.car");
  EXPECT_NE(missing.out.find("; tree invalid: record block missing for \""), std::string::npos)
      << missing.out;
}

TEST_F(VerifyKeyTest, AMalformedKeyIsAUsageErrorAndAnAccountIsRefused) {
  // In turn: the prefix with a bad body, kK256 without its prefix, a DID of another method,
  // nothing, and the prefix alone.
  for (const std::string key : {"did:key:zQ3bogus", "zQ3shRfVAKDCtZPD1rFzrEqdQ8y1SBp8XQdohEpZEEFxashbe",
                                "did:plc:7o6cxsygjreks57g26gxu3cp", "", "did:key:"}) {
    SCOPED_TRACE(key);
    RunResult r = Verify(key, "k256-good.car");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("--key: not a did:key (did:key:z...): ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Run with --help for more information.\n"), std::string::npos);
  }
  // Refused before anything is configured.
  EXPECT_FALSE(fs::exists(root / "home/.config/kelpo"));

  // The key is good this time, so it is the target that gets refused. This run comes after the
  // check for the configuration folder, which therefore speaks for the malformed keys alone.
  RunResult account = RunProgram(KELPO_BINARY, {"verify", "--key", kK256, "k256.kelpo.test"});
  EXPECT_EQ(account.status, 1);
  EXPECT_EQ(account.out, "");
  EXPECT_NE(account.err.find("Error: --key checks a repository file, and k256.kelpo.test is none"),
            std::string::npos)
      << account.err;
}

}  // namespace
}  // namespace kelpo

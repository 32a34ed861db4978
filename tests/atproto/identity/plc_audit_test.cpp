// PLC operation logs made with the reference libraries: a good chain, one for each
// curve, and chains broken at prev, at a signature and at the genesis hash.
#include "atproto/identity/plc_audit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelpo::atproto {
namespace {

std::filesystem::path TrustDir() {
  return std::filesystem::path(KELPO_SOURCE_DIR) / "tests" / "fixtures" / "trust";
}

// A file that cannot be opened gives an empty string here, not a failure. For accounts.json the
// JSON parser then throws, which fails the test that asked.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The DID each log file belongs to, from the fixtures' account list.
std::string DidOfLog(const std::string& file) {
  auto accounts = nlohmann::json::parse(ReadText(TrustDir() / "accounts.json"));
  for (const auto& a : accounts) {
    // value() supplies null for an account without a plcLog, so is_string() is false and the
    // lookup after && is not reached. That order matters: a is const, and operator[] on a const
    // JSON object must not be given a missing key.
    if (a.value("plcLog", nlohmann::json()).is_string() && a["plcLog"] == file) return a["did"];
  }
  // A log that no account names gives an empty string, so a log used through this helper needs an
  // entry in accounts.json.
  return "";
}

// Each item ends in a newline, so comparing the joined text with one line also proves that there
// was exactly one item.
std::string All(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += i + "\n";
  return out;
}

TEST(PlcAudit, GoodChainsHoldAndSayWhatEachOperationChanged) {
  auto audit = CheckPlcAuditLog(*ParseDID(DidOfLog("plc-good.json")), ReadText(TrustDir() / "plc-good.json"));
  ASSERT_TRUE(audit) << audit.error().message;
  // The outer result says whether an audit could be made at all, and chainError inside it says why
  // a chain does not hold. The message after << is evaluated only when the check fails, which is
  // when chainError has a value to dereference.
  EXPECT_TRUE(audit->ChainHolds()) << *audit->chainError;
  ASSERT_EQ(audit->operations.size(), 3u);
  EXPECT_EQ(audit->operations[0].changes.front(), "created: handle at://first.kelpo.test");
  EXPECT_EQ(All(audit->operations[1].changes), "handle at://first.kelpo.test -> at://k256.kelpo.test\n");
  // This operation changes several things at once, so each is searched for in the joined text. The
  // key changes are matched by their opening words only, without the key values.
  const std::string third = All(audit->operations[2].changes);
  EXPECT_NE(third.find("PDS https://pds-one.kelpo.test -> https://pds-two.kelpo.test"), std::string::npos);
  EXPECT_NE(third.find("signing key did:key:"), std::string::npos);
  EXPECT_NE(third.find("rotation keys "), std::string::npos);
  EXPECT_EQ(audit->operations[0].createdAt, "2024-01-10T12:00:00.000Z");

  auto p256 = CheckPlcAuditLog(*ParseDID(DidOfLog("plc-p256.json")), ReadText(TrustDir() / "plc-p256.json"));
  ASSERT_TRUE(p256);
  EXPECT_TRUE(p256->ChainHolds()) << *p256->chainError;
}

TEST(PlcAudit, BrokenChainsNameTheOperationAndTheFault) {
  struct Case {
    const char* file;
    const char* error;
  };
  for (Case c : {Case{"plc-broken-prev.json", "operation 2 ("},
                 Case{"plc-bad-signature.json", "operation 2 ("},
                 Case{"plc-wrong-genesis.json", "operation 1 ("}}) {
    SCOPED_TRACE(c.file);
    auto audit = CheckPlcAuditLog(*ParseDID(DidOfLog(c.file)), ReadText(TrustDir() / c.file));
    ASSERT_TRUE(audit) << audit.error().message;
    ASSERT_FALSE(audit->ChainHolds());
    // rfind with position 0 can match only at index 0, so this tests a prefix. Operations are
    // counted from 1: the genesis fault is reported as "operation 1 (".
    EXPECT_EQ(audit->chainError->rfind(c.error, 0), 0u) << *audit->chainError;
  }
  // ASSERT_* returns from the test, so from here on all three logs are known to have given an
  // audit with a broken chain. The remaining checks look at the reason in each message.
  auto prev = CheckPlcAuditLog(*ParseDID(DidOfLog("plc-broken-prev.json")),
                               ReadText(TrustDir() / "plc-broken-prev.json"));
  EXPECT_NE(prev->chainError->find("its prev is bafy"), std::string::npos) << *prev->chainError;
  auto sig = CheckPlcAuditLog(*ParseDID(DidOfLog("plc-bad-signature.json")),
                              ReadText(TrustDir() / "plc-bad-signature.json"));
  EXPECT_NE(sig->chainError->find("not signed by a rotation key of the operation before it"),
            std::string::npos)
      << *sig->chainError;
  auto genesis = CheckPlcAuditLog(*ParseDID("did:plc:kelpowronggenesis2222222"),
                                  ReadText(TrustDir() / "plc-wrong-genesis.json"));
  EXPECT_NE(genesis->chainError->find("hash gives did:plc:" ), std::string::npos) << *genesis->chainError;
}

TEST(PlcAudit, EditedOperationsAndMalformedLogs) {
  const std::string did = DidOfLog("plc-good.json");
  auto log = nlohmann::json::parse(ReadText(TrustDir() / "plc-good.json"));
  // A changed handle without a new signature: the CID no longer matches.
  log[1]["operation"]["alsoKnownAs"][0] = "at://evil.kelpo.test";
  auto edited = CheckPlcAuditLog(*ParseDID(did), log.dump());
  ASSERT_TRUE(edited);
  ASSERT_FALSE(edited->ChainHolds());
  EXPECT_NE(edited->chainError->find("is not that of its content"), std::string::npos) << *edited->chainError;
  // The same, with the CID recomputed: now the signature fails.
  log[1].erase("cid");
  // With no cid field there is no stated CID to contradict the content, so the old signature over
  // the unedited handle is what fails.
  auto resigned = CheckPlcAuditLog(*ParseDID(did), log.dump());
  ASSERT_TRUE(resigned);
  ASSERT_FALSE(resigned->ChainHolds());
  EXPECT_NE(resigned->chainError->find("not signed by a rotation key"), std::string::npos)
      << *resigned->chainError;

  // In order: no JSON at all, an object in place of the array, an entry that is not an object, a
  // log without operations, and an operation whose type is a number.
  for (const char* body : {"", "{}", "[1]", "[]", R"([{"operation":{"type":1}}])"}) {
    SCOPED_TRACE(body);
    auto audit = CheckPlcAuditLog(*ParseDID(did), body);
    // Either outcome will do, an error or a chain that does not hold. What must not happen is that
    // such a log passes as a good chain or that an exception escapes.
    EXPECT_TRUE(!audit || !audit->ChainHolds());
  }
}

}  // namespace
}  // namespace kelpo::atproto

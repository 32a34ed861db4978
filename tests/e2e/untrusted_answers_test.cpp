// Answers that cannot be trusted, in the real program: whois of an account whose PLC
// operation log is nested 200,000 levels deep says the log was not checked and the program
// goes on; getpds of a repository whose signature cannot be checked is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/kelpo_program.h"
#include "support/untrusted_directory.h"

namespace kelpo::e2e {
namespace {

using testing::UntrustedDirectory;

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

bool HasLineStarting(const Screen& s, const std::string& start) {
  auto log = LogLines(s);
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

ProgramOptions Against(const UntrustedDirectory& directory) {
  ProgramOptions o = Offline();
  o.width = 200;
  o.height = 60;
  o.env = {{"KELPO_PLC_HOST", directory.Url()}};
  return o;
}

TEST(UntrustedAnswers, WhoisOfADeepOperationLogSaysItWasNotChecked) {
  REQUIRE_TMUX();
  UntrustedDirectory directory(nlohmann::json::array({UntrustedDirectory::Method("Multikey")}),
                               UntrustedDirectory::DeepAuditLog(200000));
  auto p = KelpoProgram::Start(Against(directory));
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine(std::string("whois ") + UntrustedDirectory::kDid));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return HasLineStarting(s, "PLC operation log: not checked: the PLC audit log: JSON nesting too deep");
  })) << k.Dump();
  // Still running: the next command is answered.
  ASSERT_TRUE(k.RunLine("getpds"));
  ASSERT_TRUE(k.WaitForLogTail({"No id given.", "Usage: 'getpds <atproto id>'"})) << k.Dump();
}

TEST(UntrustedAnswers, GetPdsRefusesARepositoryWhoseSignatureCannotBeChecked) {
  REQUIRE_TMUX();
  UntrustedDirectory directory(nlohmann::json::array());
  auto p = KelpoProgram::Start(Against(directory));
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine(std::string("getpds ") + UntrustedDirectory::kDid));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return HasLineStarting(s, "repository verification failed: signature not checked: the DID "
                              "document has no #atproto verification method");
  })) << k.Dump();
  EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded") << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

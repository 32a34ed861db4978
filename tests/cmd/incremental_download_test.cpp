// A sub-command's download of an account with an earlier copy in the data folder, as a
// process against the local live PDS: what changed is merged in quietly; an answer that cannot
// be used is followed by a whole download, and standard error says so.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_live_pds.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

using kelpo::testing::FakeLivePds;
using kelpo::testing::LiveRepo;
using kelpo::testing::RunResult;
using RepoAnswer = FakeLivePds::RepoAnswer;

class IncrementalDownloadProgram : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    env["KELPO_PLC_HOST"] = pds.Url();
    env["KELPO_DATA"] = (root / "data").string();
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  }
  RunResult Verify() { return RunProgram(KELPO_BINARY, {"verify", FakeLivePds::kDid}); }

  FakeLivePds pds;
};

TEST_F(IncrementalDownloadProgram, StandardErrorSaysWhenTheWholeRepositoryIsDownloadedInstead) {
  RunResult first = Verify();
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  // Honoured: nothing said.
  std::string since = pds.Rev();
  auto commit = pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaab22", LiveRepo::Post("second")}});
  // The server's thread reads what the answer holds: copies, so that the test may go on.
  pds.SetRepoAnswer([since, blocks = commit.blocks](const std::string& asked) -> std::optional<RepoAnswer> {
    if (asked != since) return std::nullopt;
    return RepoAnswer{200, blocks};
  });
  RunResult second = Verify();
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("; 2 records, "), std::string::npos) << second.out;
  EXPECT_EQ(second.err, "");

  // Answered with an error: said on standard error, the whole repository downloaded.
  since = pds.Rev();
  (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaac22", LiveRepo::Post("third")}});
  const std::string body = R"({"error":"InvalidRequest","message":"\u001b[31mno diffs here"})";
  pds.SetRepoAnswer([since, body](const std::string& asked) -> std::optional<RepoAnswer> {
    if (asked != since) return std::nullopt;
    return RepoAnswer{400, std::vector<uint8_t>(body.begin(), body.end()), "application/json"};
  });
  RunResult third = Verify();
  EXPECT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_NE(third.out.find("; 3 records, "), std::string::npos) << third.out;
  EXPECT_EQ(third.err, "The download of what changed since rev " + since +
                           " did not work (XRPC ERROR 400: InvalidRequest: ?[31mno diffs here); "
                           "downloading the whole repository.\n");
}

}  // namespace
}  // namespace kelpo

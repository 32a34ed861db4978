// Every sub-command with its standard output on a full disk (/dev/full): the lost output
// ends it with exit 1 and the reason on standard error; a reader that goes away (SIGPIPE)
// ends it quietly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_live_pds.h"
#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

using kelpo::testing::FakeLivePds;
using kelpo::testing::FakeNetwork;
using kelpo::testing::FixtureRepoDir;
using kelpo::testing::FixtureTrustDir;
using kelpo::testing::RunProcess;
using kelpo::testing::RunResult;

const std::string kDiffs = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";
const std::string kGoodDid = "did:plc:7o6cxsygjreks57g26gxu3cp";  // k256-good

// Standard output has to be redirected to a device, so the program is started through a shell.
// Standard error is left alone and can still be read for the reason.
class OutputErrorsTest : public kelpo::testing::ProgramTest {
 protected:
  // `args` run with standard output on /dev/full.
  RunResult RunToFullDisk(const std::vector<std::string>& args) {
    // With `sh -c`, the first argument after the script becomes $0 and the rest become "$@", so
    // the binary and its arguments arrive unchanged, blanks included. `exec` puts the program in
    // the shell's place, which makes the exit status its own.
    std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" >/dev/full", KELPO_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", all, env, root / "scratch", std::chrono::seconds(60));
  }
};

TEST_F(OutputErrorsTest, EverySubCommandReportsLostOutput) {
  // Both servers are made before the table, which takes their URLs, and live until the loop is
  // done.
  FakeNetwork net;
  FakeLivePds live;
  // An empty plcHost marks a command that is run without a directory server. The follow commands
  // use the live server's URL in that place.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string plcHost;
  } cases[] = {
      {"version", {"--version"}, ""},
      {"help", {"--help"}, ""},
      {"sub-command help", {"whois", "--help"}, ""},
      {"dump", {"dump", "--records", FixtureRepoDir() + "/two-collections.car"}, ""},
      {"dump --jsonl", {"dump", "--jsonl", FixtureRepoDir() + "/two-collections.car"}, ""},
      {"diff", {"diff", kDiffs + "/mixed.old.car", kDiffs + "/mixed.new.car"}, ""},
      {"diff --jsonl", {"diff", "--jsonl", kDiffs + "/mixed.old.car", kDiffs + "/mixed.new.car"}, ""},
      {"lint", {"lint", FixtureRepoDir() + "/two-collections.car"}, ""},
      {"lint --json", {"lint", "--json", FixtureRepoDir() + "/two-collections.car"}, ""},
      {"verify", {"verify", FixtureTrustDir() + "/k256-good.car"}, net.PlcUrl()},
      {"whois", {"whois", kGoodDid}, net.PlcUrl()},
      {"whois --json", {"whois", "--json", kGoodDid}, net.PlcUrl()},
      {"follow --jsonl", {"follow", "--jsonl", FakeLivePds::kDid}, live.Url()},
      {"follow", {"follow", FakeLivePds::kDid}, live.Url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `env` lasts through the whole loop, so the variable is erased for offline commands.
    // Otherwise they would inherit the host of an earlier case.
    if (c.plcHost.empty()) {
      env.erase("KELPO_PLC_HOST");
    } else {
      env["KELPO_PLC_HOST"] = c.plcHost;
    }
    RunResult r = RunToFullDisk(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    // "No space left on device" is the system's text for ENOSPC, the error that a write to
    // /dev/full gives.
    EXPECT_NE(r.err.find("Error: error writing output: No space left on device\n"),
              std::string::npos)
        << r.err;
  }
}

TEST_F(OutputErrorsTest, AReaderThatGoesAwayEndsTheOutputQuietly) {
  // Far more than a pipe holds, so the writer meets the closed pipe.
  RunResult r = RunProcess("/bin/sh",
                           {"-c", "\"$0\" dump --records \"$1\" | head -c 1 >/dev/null", KELPO_BINARY,
                            std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/trust/deep-mst-account.car"},
                           env, root / "scratch");
  // A pipeline's status is that of its last command, so this 0 is head's. What the test learns
  // about the dump is in the next check, that it printed no error.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelpo

// The settings are read and checked once at start: a bad value ends every command, the
// full-screen program included, before it does anything, with the value's error.
#include <gtest/gtest.h>

#include "support/fake_network.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

using kelpo::testing::FixtureRepoDir;
using kelpo::testing::RunResult;

class SettingsStartupTest : public kelpo::testing::ProgramTest {};

TEST_F(SettingsStartupTest, ABadValueEndsEveryCommandBeforeItRuns) {
  env["KELPO_IDENTITY_TIMEOUT"] = "soon";
  env["TERM"] = "xterm";
  const std::string car = FixtureRepoDir() + "/two-collections.car";
  const std::vector<std::vector<std::string>> commands = {
      {"ui"}, {}, {"dump", car}, {"verify", car}, {"diff", car, car}, {"whois", "did:plc:kelpofixture22222222222a"},
      {"follow", "did:plc:kelpofixture22222222222a"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.empty() ? "kelpo" : args.front());
    RunResult r = RunProgram(KELPO_BINARY, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: invalid identity_timeout setting \"soon\": expected a whole number "
                         "of seconds\n"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace kelpo

// "Did you mean …?" under the parser's error: for the program's own sub-commands and options
// as a process, and for whatever a command line registers (the names are never a list of
// their own).
#include "cmd/did_you_mean.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "support/program_test.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunResult;

class DidYouMeanTest : public kelpo::testing::ProgramTest {};

// The parser's message stays as it was, the suggestion on the line after it; a word close to
// nothing gets no suggestion. Nothing is configured before the error.
TEST_F(DidYouMeanTest, MistypedSubcommandsAndOptionsGetTheClosestName) {
  const std::string more = "Run with --help for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"dmup"}, "The following argument was not expected: dmup\nDid you mean dump?\n" + more},
      {{"whos", "alice.test"},
       "The following arguments were not expected: alice.test whos\nDid you mean whois?\n" +
           more},
      {{"verfy", "repo.car"},
       "The following arguments were not expected: repo.car verfy\nDid you mean verify?\n" +
           more},
      {{"dump", "--recrods", "repo.car"},
       "The following argument was not expected: --recrods\nDid you mean --records?\n" + more},
      {{"dump", "--colection=app.bsky.feed.post", "repo.car"},
       "The following argument was not expected: --colection=app.bsky.feed.post\n"
       "Did you mean --collection?\n" + more},
      // An option of the root command is known to every sub-command.
      {{"dump", "--confg", "x.yaml", "repo.car"},
       "The following arguments were not expected: repo.car --confg\nDid you mean --config?\n" +
           more},
      {{"--cofig", "x.yaml"},
       "The following arguments were not expected: x.yaml --cofig\nDid you mean --config?\n" +
           more},
      {{"diff", "--jsnl", "a.car", "b.car"},
       "The following argument was not expected: --jsnl\nDid you mean --jsonl?\n" + more},
      {{"diff", "--stats", "a.car", "b.car"},
       "The following argument was not expected: --stats\nDid you mean --stat?\n" + more},
      // Another error than an unexpected word keeps its text; the slip is still named.
      {{"dump", "--recrods"}, "target is required\nDid you mean --records?\n" + more},
      {{"foo"}, "The following argument was not expected: foo\n" + more},
      {{"dump", "--bogus", "repo.car"}, "The following argument was not expected: --bogus\n" + more},
      // A sub-command's words are not taken for sub-commands.
      {{"dump", "repo.car", "dmup"}, "The following argument was not expected: dmup\n" + more},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = RunProgram(KELPO_BINARY, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(root / "home/.config/kelpo"));
}

// A command line of other sub-commands and options: the suggestions follow what it holds.
TEST(DidYouMean, CandidatesAreWhatTheCommandLineRegisters) {
  struct Case {
    std::vector<std::string> args;  // in order
    std::string suggestion;
  };
  const Case cases[] = {
      {{"bakup"}, "Did you mean backup?"},
      {{"stast"}, "Did you mean stats?"},
      {{"stat"}, "Did you mean stats?"},
      {{"backup", "--chek", "folder"}, "Did you mean --check?"},
      {{"backup", "--jsn", "folder"}, "Did you mean --json?"},
      {{"stats", "--chek"}, ""},  // --check is backup's, not stats'
      {{"backup", "--vrebose", "folder"}, "Did you mean --verbose?"},  // the root's
      {{"backup", "--lvel", "folder"}, ""},  // the root's option "-l" has no long name
      {{"zzz"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CLI::App app("test", "tool");
    bool verbose = false, check = false, json = false;
    int level = 0;
    std::string folder;
    app.add_flag("--verbose", verbose);
    app.add_option("-l", level);
    app.fallthrough();
    CLI::App* backup = app.add_subcommand("backup", "");
    backup->add_flag("--check", check);
    backup->add_flag("--json", json);
    backup->add_option("folder", folder);
    CLI::App* stats = app.add_subcommand("stats", "");
    stats->add_flag("--json", json);
    app.require_subcommand(0, 1);

    std::vector<std::string> reversed(c.args.rbegin(), c.args.rend());
    EXPECT_THROW(app.parse(reversed), CLI::ParseError);
    EXPECT_EQ(cmd::SuggestionAfterParse(app), c.suggestion);
  }
}

TEST(DidYouMean, LineNamesEveryTie) {
  EXPECT_EQ(cmd::DidYouMeanLine("dupf", {"dump", "diff"}), "Did you mean dump or diff?");
  EXPECT_EQ(cmd::DidYouMeanLine("ab", {"ac", "ad", "ae"}), "Did you mean ac, ad or ae?");
  EXPECT_EQ(cmd::DidYouMeanLine("zzzz", {"dump"}), "");
}

}  // namespace
}  // namespace kelpo

// `kelpo help [<sub-command>]` as a process: the same text and status as --help, and the
// closest names for a word that is no sub-command.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/program_test.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunResult;

// Each call starts the built binary as its own process, so status, standard output and standard
// error are compared exactly as a shell would see them.
class HelpCommandTest : public kelpo::testing::ProgramTest {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  // The sub-commands `kelpo --help` lists.
  std::vector<std::string> Subcommands() {
    RunResult help = Run({"--help"});
    // Without the heading, find gives npos and substr throws std::out_of_range, so a changed help
    // layout fails the test instead of giving an empty list.
    std::istringstream lines(help.out.substr(help.out.find("Subcommands:")));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> names;
    while (std::getline(lines, line) && line.starts_with("  ")) {
      // For "  dump  ..." the space after the name is at 6, so substr(2, 4) gives "dump". A line
      // indented deeper would give an empty name.
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
  }
};

TEST_F(HelpCommandTest, HelpOfEachSubcommandIsItsHelpOption) {
  const std::vector<std::string> names = Subcommands();
  // Keeps the loop below from passing on an empty or cut-off list.
  ASSERT_GE(names.size(), 8u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    RunResult asked = Run({"help", name});
    RunResult option = Run({name, "--help"});
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(option.status, 0);
    EXPECT_EQ(asked.out, option.out);
    EXPECT_EQ(asked.err, "");
    // Equal outputs alone would also pass if both forms printed the root help; the usage line ties
    // the text to this sub-command.
    EXPECT_NE(asked.out.find("Usage: kelpo " + name), std::string::npos) << asked.out;
  }
  RunResult bare = Run({"help"});
  RunResult rootHelp = Run({"--help"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, rootHelp.out);
  EXPECT_NE(bare.out.find("Utility to edit and view PDS"), std::string::npos);
  // As --help, nothing is configured.
  EXPECT_FALSE(fs::exists(root / "home/.config/kelpo"));
}

TEST_F(HelpCommandTest, AWordThatIsNoSubcommandIsRefused) {
  const std::string more = "Run with --help for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A near miss gets a suggestion line, a word close to nothing gets none, and the escape byte is
  // printed as "?" while the rest of the word stays. The surplus argument's message has no "Error:
  // " prefix.
  const Case cases[] = {
      {{"help", "dmup"}, "Error: unknown sub-command: dmup\nDid you mean dump?\n" + more},
      {{"help", "verfiy"}, "Error: unknown sub-command: verfiy\nDid you mean verify?\n" + more},
      {{"help", "nothing-like-it"}, "Error: unknown sub-command: nothing-like-it\n" + more},
      {{"help", "a\x1b[2Jb"}, "Error: unknown sub-command: a?[2Jb\n" + more},
      {{"help", "dump", "extra"}, "The following argument was not expected: extra\n" + more},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(root / "home/.config/kelpo"));
}

}  // namespace
}  // namespace kelpo

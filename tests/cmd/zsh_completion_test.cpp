// The zsh completion script in a real zsh (when one is installed): driven through a pseudo
// terminal with Tab, what it lists for sub-commands, for `help` and for options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/program_test.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunResult;

// Types `line` and Tab at an interactive zsh that loaded completions/_kelpo, and prints what
// came back once `last` (the end of the listing) has been drawn. Waiting is for that text,
// never for a time: a listing that never comes ends with the process's time limit.
constexpr const char* kDriver = R"(
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; kelpo() {}; PS1='%% '; print -r -- MARK''READY"
zpty -r z out '*MARKREADY*'
zpty -n -w z "$2"$'\t'
zpty -r z out "*$3*"
print -r -- "$out"
zpty -d z
)";

class ZshCompletionTest : public kelpo::testing::ProgramTest {};

TEST_F(ZshCompletionTest, ListsSubcommandsHelpWordsAndOptions) {
  if (!fs::exists("/usr/bin/zsh")) GTEST_SKIP() << "no zsh";
  struct Case {
    std::string line;
    std::string last;                // the end of the listing
    std::vector<std::string> items;  // listed, each with its description after " -- "
  };
  const Case cases[] = {
      {"kelpo ", "show who an account is", {"dump", "diff", "help", "show", "verify"}},
      {"kelpo help ", "show who an account is", {"dump", "diff", "help", "show", "verify"}},
      {"kelpo diff --", "a summary per collection for people", {"--jsonl", "--pretty", "--stat"}},
      {"kelpo verify --", "check the signature", {"--config", "--help", "--key"}},
      {"kelpo show --", "print help and exit", {"--config", "--help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RunResult r = RunProgram("/usr/bin/zsh",
                             {"-f", "-c", kDriver, "zsh", std::string(KELPO_SOURCE_DIR) +
                                                               "/completions", c.line, c.last});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = std::regex_replace(r.out, std::regex("\x1b\\[[0-9;?]*[a-zA-Z]|\r"), "");
    for (const std::string& item : c.items) {
      EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + item + " +-- ")))
          << item << " not listed:\n" << text;
    }
  }
}

}  // namespace
}  // namespace kelpo

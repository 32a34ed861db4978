// The bash completion script, loaded by a plain bash (no bash-completion package): what it
// offers for sub-commands, options, repository files and configuration files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunProcess;

TEST(BashCompletion, OffersCommandsOptionsAndFiles) {
  // The process ID in the name keeps test programs that run at the same time apart. The folder is
  // removed first in case an earlier process with the same ID left one behind.
  const fs::path root = fs::temp_directory_path() / ("kelpo-bashcomp-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path files = root / "files";
  fs::create_directories(files / "sub");
  // One file for each kind of offer: the .car file where a repository is wanted, the .yaml and
  // .json files after --config. notes.txt fits neither and is in no expected list, and the folder
  // sub is offered with both kinds.
  for (const char* name : {"repo.car", "notes.txt", "kelpo.yaml", "old.json"}) {
    std::ofstream(files / name) << "x";
  }
  fs::create_directories(root / "scratch");

  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string want;                // the offers, sorted, one a line
  };
  // An empty last word asks for all that can stand there. An option that takes a value uses up the
  // next word: right after --key nothing is offered, and after its value the repository files come
  // again. Where free text is wanted, as after whois or --collection, the list is empty.
  const Case cases[] = {
      {{"kelpo", ""}, "backup\ndiff\ndump\nfollow\nhelp\nlint\nshow\nstats\nui\nverify\nwhois\n"},
      {{"kelpo", "backup", "--"}, "--check\n--config\n--help\n--json\n"},
      {{"kelpo", "backup", "did:plc:x", ""}, "sub\n"},
      {{"kelpo", "lint", "--"}, "--config\n--help\n--json\n--strict\n"},
      {{"kelpo", "lint", ""}, "repo.car\nsub\n"},
      {{"kelpo", "whois", "--"}, "--config\n--help\n--json\n"},
      {{"kelpo", "whois", ""}, ""},
      {{"kelpo", "verify", ""}, "repo.car\nsub\n"},
      {{"kelpo", "follow", "--"}, "--config\n--help\n--jsonl\n"},
      {{"kelpo", "follow", ""}, ""},
      {{"kelpo", "diff", "--"}, "--config\n--help\n--jsonl\n--pretty\n--stat\n"},
      {{"kelpo", "diff", "repo.car", ""}, "repo.car\nsub\n"},
      {{"kelpo", "du"}, "dump\n"},
      {{"kelpo", "--"}, "--config\n--help\n--version\n"},
      {{"kelpo", "dump", "--"}, "--collection\n--config\n--help\n--jsonl\n--pretty\n--records\n--validate\n"},
      {{"kelpo", "dump", "--j"}, "--jsonl\n"},
      {{"kelpo", "dump", ""}, "repo.car\nsub\n"},
      {{"kelpo", "dump", "--records", "r"}, "repo.car\n"},
      {{"kelpo", "ui", ""}, "repo.car\nsub\n"},
      {{"kelpo", "ui", "--"}, "--config\n--help\n"},
      {{"kelpo", "--config", ""}, "kelpo.yaml\nold.json\nsub\n"},
      {{"kelpo", "--config", "kelpo.yaml", "dump", "--r"}, "--records\n"},
      {{"kelpo", "dump", "--collection", ""}, ""},
      {{"kelpo", "dump", "--collection", "app.bsky.feed.post", "--p"}, "--pretty\n"},
      {{"kelpo", "verify", "--"}, "--config\n--help\n--key\n"},
      {{"kelpo", "verify", "--key", ""}, ""},
      {{"kelpo", "verify", "--key", "did:key:zQ3s", ""}, "repo.car\nsub\n"},
      {{"kelpo", "show", ""}, ""},
      {{"kelpo", "show", "--"}, "--config\n--help\n"},
      {{"kelpo", "help", ""}, "backup\ndiff\ndump\nfollow\nhelp\nlint\nshow\nstats\nui\nverify\nwhois\n"},
      {{"kelpo", "help", "d"}, "diff\ndump\n"},
      {{"kelpo", "help", "dump", ""}, ""},
  };
  for (const auto& c : cases) {
    std::string words;
    // The quotes keep an empty word as an element of COMP_WORDS. The words themselves must not
    // contain a single quote.
    for (const auto& w : c.words) words += " '" + w + "'";
    SCOPED_TRACE(words);
    // Does by hand what bash does on Tab: it fills COMP_WORDS, points COMP_CWORD at the last word
    // and calls the function. For kelpo du there are two words, so COMP_CWORD is 1. complete -p
    // fails if the script registered nothing, and the status shows it. The test for an empty
    // COMPREPLY is needed because printf without arguments would still print an empty line.
    const std::string script = "source '" + std::string(KELPO_SOURCE_DIR) +
                               "/completions/kelpo.bash' && complete -p kelpo >/dev/null && "
                               "cd '" + files.string() + "' && COMP_WORDS=(" + words +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _kelpo && "
                               "{ ((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"; } | sort";
    // No startup files and a small environment, so the user's own completions cannot change the
    // result. LC_ALL=C makes sort go by bytes, as the expected lists do.
    auto r = RunProcess("/bin/bash", {"--norc", "--noprofile", "-c", script},
                        {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}}, root / "scratch");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  fs::remove_all(root);
}

// The completions and the manual page name every sub-command the program has.
TEST(Completion, EverySubcommandOfTheProgramIsOffered) {
  const fs::path root = fs::temp_directory_path() / ("kelpo-subcmds-" + std::to_string(getpid()));
  fs::create_directories(root / "home");
  const std::map<std::string, std::string> env = {{"HOME", (root / "home").string()},
                                                  {"PATH", "/usr/bin:/bin"}};
  auto help = RunProcess(KELPO_BINARY, {"--help"}, env, root);
  ASSERT_EQ(help.status, 0) << help.err;
  std::string subcommands;
  // If the help has no such heading, find gives npos and substr throws, which fails the test.
  std::istringstream lines(help.out.substr(help.out.find("Subcommands:")));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  // The list ends at the first line that is not indented by two spaces.
  while (std::getline(lines, line) && line.starts_with("  ")) {
    // In a line such as "  dump  text" the next space is at 6, and 6 - 2 gives the 4 characters of
    // the name. In a line with no further space the count is very large and substr stops at the
    // end.
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    names.push_back(name);
  }
  // Brings the names into the order that sort gives the shell's output below.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) subcommands += name + "\n";
  // Without a known name in the list the parsing went wrong, and the loop over the names at the
  // end could pass without checking anything.
  ASSERT_NE(subcommands.find("dump\n"), std::string::npos) << help.out;

  const std::string script = "source '" + std::string(KELPO_SOURCE_DIR) +
                             "/completions/kelpo.bash' && COMP_WORDS=(kelpo '') && COMP_CWORD=1 "
                             "&& _kelpo && printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  auto bash = RunProcess("/bin/bash", {"--norc", "--noprofile", "-c", script},
                         {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}}, root);
  // Compares the whole lists, so a name too many in the script fails as well as one too few.
  EXPECT_EQ(bash.out, subcommands) << "completions/kelpo.bash offers other sub-commands than "
                                      "`kelpo --help` lists";

  std::ifstream zshFile(std::string(KELPO_SOURCE_DIR) + "/completions/_kelpo");
  std::stringstream zsh;
  zsh << zshFile.rdbuf();
  std::ifstream manFile(std::string(KELPO_SOURCE_DIR) + "/man/kelpo.1");
  std::stringstream man;
  man << manFile.rdbuf();
  for (const auto& name : names) {
    // Here the search goes one way: a name of the program that is not in the file fails, but one
    // left in the file after its command is gone does not. The quote and the colon keep a name
    // from matching inside a longer one.
    EXPECT_NE(zsh.str().find("'" + name + ":"), std::string::npos)
        << name << ": add it to the commands of completions/_kelpo";
    EXPECT_NE(man.str().find(".B " + name + "\n"), std::string::npos)
        << name << ": add it to the SYNOPSIS and COMMANDS of man/kelpo.1";
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelpo

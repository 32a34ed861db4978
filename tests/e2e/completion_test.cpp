// The zsh completion script in a real interactive zsh (in tmux), found through fpath and
// loaded by compinit as an installed one would be: Tab completes sub-commands, options and
// repository files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/tmux_session.h"

namespace kelpo::e2e {
namespace {

namespace fs = std::filesystem;

TEST(ZshCompletion, TabCompletesCommandsOptionsAndCarFiles) {
  ASSERT_TRUE(fs::exists("/bin/zsh") || fs::exists("/usr/bin/zsh"))
      << "zsh is not installed (tools/install-deps.sh installs it)";
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";

  TmuxOptions options;
  options.width = 100;
  options.height = 20;
  options.unsetEnv = {"ZDOTDIR"};
  auto s = TmuxSession::Start({"zsh", "-f"}, options);
  ASSERT_TRUE(s) << s.error().message;
  TmuxSession& zsh = **s;

  // A folder with one repository file among others, and the script on fpath.
  const fs::path files = fs::path(zsh.Dir()) / "files";
  fs::create_directories(files);
  std::ofstream(files / "only.car") << "x";
  std::ofstream(files / "notes.txt") << "x";
  const std::string setup = "PS1='%% '; fpath=('" + std::string(KELPO_SOURCE_DIR) +
                            "/completions' $fpath); autoload -Uz compinit; compinit -u -D; "
                            "cd '" + files.string() + "'; clear";
  ASSERT_TRUE(zsh.SendText(setup));
  ASSERT_TRUE(zsh.SendKeys({"Enter"}));
  ASSERT_TRUE(zsh.WaitFor([](const std::string& screen) { return screen.rfind("%", 0) == 0; }))
      << zsh.Capture();

  struct Case {
    std::string typed;
    std::string line;  // the command line after Tab
  };
  const Case cases[] = {
      {"kelpo du", "% kelpo dump "},
      {"kelpo fo", "% kelpo follow "},
      {"kelpo diff only.car ", "% kelpo diff only.car only.car "},
      {"kelpo dump --j", "% kelpo dump --jsonl "},
      {"kelpo dump --records ", "% kelpo dump --records only.car "},
      {"kelpo ui ", "% kelpo ui only.car "},
      {"kelpo --vers", "% kelpo --version "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(zsh.SendText(c.typed));
    ASSERT_TRUE(zsh.SendKeys({"Tab"}));
    EXPECT_TRUE(zsh.WaitFor([&](const std::string& screen) {
      return screen.substr(0, screen.find('\n')) == c.line.substr(0, c.line.size() - 1) ||
             screen.rfind(c.line, 0) == 0;
    })) << zsh.Capture();
    ASSERT_TRUE(zsh.SendKeys({"C-u"}));
    ASSERT_TRUE(zsh.SendKeys({"C-l"}));
    ASSERT_TRUE(zsh.WaitFor([](const std::string& screen) { return screen == "%"; }))
        << zsh.Capture();
  }
}

}  // namespace
}  // namespace kelpo::e2e

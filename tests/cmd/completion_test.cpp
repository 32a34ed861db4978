// The bash completion script, loaded by a plain bash (no bash-completion package): what it
// offers for sub-commands, options, repository files and configuration files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_process.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::RunProcess;

TEST(BashCompletion, OffersCommandsOptionsAndFiles) {
  const fs::path root = fs::temp_directory_path() / ("kelpo-bashcomp-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path files = root / "files";
  fs::create_directories(files / "sub");
  for (const char* name : {"repo.car", "notes.txt", "kelpo.yaml", "old.json"}) {
    std::ofstream(files / name) << "x";
  }
  fs::create_directories(root / "scratch");

  struct Case {
    std::vector<std::string> words;  // the last one is being completed
    std::string want;                // the offers, sorted, one a line
  };
  const Case cases[] = {
      {{"kelpo", ""}, "diff\ndump\nfollow\nui\n"},
      {{"kelpo", "follow", "--"}, "--config\n--help\n--jsonl\n"},
      {{"kelpo", "follow", ""}, ""},
      {{"kelpo", "diff", "--"}, "--config\n--help\n--jsonl\n"},
      {{"kelpo", "diff", "repo.car", ""}, "repo.car\nsub\n"},
      {{"kelpo", "du"}, "dump\n"},
      {{"kelpo", "--"}, "--config\n--help\n--version\n"},
      {{"kelpo", "dump", "--"}, "--collection\n--config\n--help\n--jsonl\n--pretty\n--records\n"},
      {{"kelpo", "dump", "--j"}, "--jsonl\n"},
      {{"kelpo", "dump", ""}, "repo.car\nsub\n"},
      {{"kelpo", "dump", "--records", "r"}, "repo.car\n"},
      {{"kelpo", "ui", ""}, "repo.car\nsub\n"},
      {{"kelpo", "ui", "--"}, "--config\n--help\n"},
      {{"kelpo", "--config", ""}, "kelpo.yaml\nold.json\nsub\n"},
      {{"kelpo", "--config", "kelpo.yaml", "dump", "--r"}, "--records\n"},
      {{"kelpo", "dump", "--collection", ""}, ""},
      {{"kelpo", "dump", "--collection", "app.bsky.feed.post", "--p"}, "--pretty\n"},
  };
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.words) words += " '" + w + "'";
    SCOPED_TRACE(words);
    const std::string script = "source '" + std::string(KELPO_SOURCE_DIR) +
                               "/completions/kelpo.bash' && complete -p kelpo >/dev/null && "
                               "cd '" + files.string() + "' && COMP_WORDS=(" + words +
                               ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _kelpo && "
                               "{ ((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"; } | sort";
    auto r = RunProcess("/bin/bash", {"--norc", "--noprofile", "-c", script},
                        {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}}, root / "scratch");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kelpo

// The `help` sub-command: `kelpo help <sub-command>` prints what `kelpo <sub-command> --help`
// prints, `kelpo help` what `kelpo --help` prints.
#pragma once

#include <memory>
#include <string>

namespace CLI {
class App;
}

namespace kelpo::cmd {

class HelpCommand {
 public:
  // Adds `help` to `root`.
  explicit HelpCommand(CLI::App& root);

  // Whether the command line named `help`.
  bool Asked() const;
  // Prints the help asked for, as `--help` prints it, and returns the exit status: 0, or 1
  // for a word that names no sub-command (said so on standard error, with the closest names).
  int Run(CLI::App& root) const;

 private:
  CLI::App* command_;
  std::shared_ptr<std::string> word_;
};

}  // namespace kelpo::cmd

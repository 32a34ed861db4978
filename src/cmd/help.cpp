// `kelpo help [<sub-command>]`: the command line parsed again as the sub-command with --help,
// so the text and the exit status are those of --help itself.
#include "cmd/help.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "cmd/did_you_mean.h"
#include "cmd/error_line.h"

namespace kelpo::cmd {

HelpCommand::HelpCommand(CLI::App& root) : word_(std::make_shared<std::string>()) {
  command_ = root.add_subcommand(
      "help", "Print the help of a sub-command (as <sub-command> --help), or of kelpo");
  command_->add_option("sub-command", *word_, "The sub-command to explain");
}

bool HelpCommand::Asked() const { return command_->parsed(); }

int HelpCommand::Run(CLI::App& root) const {
  // CLI11 takes the arguments in reverse order.
  std::vector<std::string> args = {"--help"};
  if (!word_->empty()) {
    const std::vector<std::string> names = SubcommandNames(root);
    if (std::find(names.begin(), names.end(), *word_) == names.end()) {
      PrintError(std::cerr, "unknown sub-command: " + *word_);
      if (auto line = DidYouMeanLine(*word_, names); !line.empty()) std::cerr << line << '\n';
      std::cerr << "Run with --help for more information." << std::endl;
      return 1;
    }
    args.push_back(*word_);
  }
  try {
    root.parse(args);
  } catch (const CLI::ParseError& e) {
    return root.exit(e) == 0 ? 0 : 1;
  }
  return 0;
}

}  // namespace kelpo::cmd

// The command line: the root command `kelpo`, its sub-commands, the persistent --config
// flag and the start-up configuration sequence.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace kelpo {
class ConfigStore;
struct Settings;
}

namespace kelpo::cmd {

// The application name: the per-user directory element, the configuration name and the
// base of the configuration file name.
inline constexpr std::string_view Name = "kelpo";

// Sub-commands beyond `ui`. Each registers its CLI11 node with the action to run once the
// configuration sequence has run (its messages going to the stream given) and the settings
// have been read from the configuration and checked.
class Commands {
 public:
  using Action = std::function<int(ConfigStore& config, const Settings& settings)>;

  void Add(CLI::App* command, std::ostream& messages, Action action);

  struct Entry {
    CLI::App* command;
    std::ostream* messages;
    Action action;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The defaults of the four settings for a configuration directory (empty with --config).
void setDefaults(ConfigStore& config, const std::string& configDir);

// The start-up configuration sequence: defaults, environment, reading the configuration
// file or writing it when there is none, and the data directory. Messages go to `out`.
// Returns false when start-up must end with exit status 1.
bool initConfig(ConfigStore& config, const std::string& cfgFile, std::ostream& out);

// Parses the arguments and runs the selected command; returns the process exit status.
int Execute(int argc, char** argv);

}  // namespace kelpo::cmd

// The root command, sub-command registration and the start-up configuration sequence.
#include "cmd/root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cmd/backup.h"
#include "cmd/diff.h"
#include "cmd/did_you_mean.h"
#include "cmd/dump.h"
#include "cmd/error_line.h"
#include "cmd/follow.h"
#include "cmd/help.h"
#include "cmd/lint.h"
#include "cmd/show.h"
#include "cmd/stats.h"
#include "cmd/verify.h"
#include "cmd/whois.h"
#include "cmd/ui.h"
#include "cmd/version.h"
#include "core/writer_streambuf.h"
#include "data/settings.h"
#include "helpers/path.h"
#include "platform/config/config_store.h"
#include "platform/xdg/xdg.h"

namespace kelpo::cmd {

namespace {

// True unless a status query reports that `path` does not exist.
bool Exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

Result<void> MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    return Fail("mkdir " + path + ": " + std::strerror(errno));
  }
  return Ok();
}

// Creates the missing folders above `path` (a fresh account may have no ~/.config yet), with
// the private mode the XDG rules give for folders they have to create. Failures are left for
// the creation of `path` itself to report.
void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (!Exists(parent) && ::mkdir(parent.c_str(), 0700) != 0) return;
  }
}

// Adds every sub-command besides `ui`.
void registerSubcommands(CLI::App& root, Commands& commands) {
  RegisterDump(root, commands);
  RegisterDiff(root, commands);
  RegisterFollow(root, commands);
  RegisterLint(root, commands);
  RegisterShow(root, commands);
  RegisterStats(root, commands);
  RegisterVerify(root, commands);
  RegisterWhois(root, commands);
  RegisterBackup(root, commands);
}

}  // namespace

void Commands::Add(CLI::App* command, std::ostream& messages, Action action) {
  entries_.push_back(Entry{command, &messages, std::move(action)});
}

void setDefaults(ConfigStore& config, const std::string& configDir) {
  config.SetDefault(setting::kConfig.name, configDir);
  config.SetDefault(setting::kDebug.name, false);
  config.SetDefault(setting::kData.name, Path(configDir, "data"));
  config.SetDefault(setting::kVimMode.name, false);
}

bool initConfig(ConfigStore& config, const std::string& cfgFile, std::ostream& out) {
  config.SetEnvPrefix(kSettingsEnvPrefix);

  std::string configDir;
  if (cfgFile.empty()) {
    auto dirs = UserConfigDirs(Name);
    if (!dirs || dirs->empty()) {
      out << "Can't retrieve default config" << std::endl;
      return false;
    }
    configDir = dirs->front();
    for (const auto& dir : *dirs) config.AddConfigPath(dir);
    config.SetConfigName(Name);
    config.SetConfigType("yaml");
  }

  setDefaults(config, configDir);
  // Whatever file is used, the data directory defaults to the one in the user's
  // configuration directory (never "/data" from an empty directory).
  std::string defaultData = config.GetString(setting::kData.name);
  if (!cfgFile.empty()) {
    auto dirs = UserConfigDirs(Name);
    const std::string fileDir = std::filesystem::path(cfgFile).parent_path().string();
    defaultData = dirs && !dirs->empty() ? Path(dirs->front(), "data")
                                         : Path(fileDir.empty() ? "." : fileDir, "data");
    config.SetDefault(setting::kData.name, defaultData);
  }

  if (!cfgFile.empty()) config.SetConfigFile(cfgFile);
  config.AutomaticEnv();

  const std::string ConfigDir = configDir + std::string(Sep);
  const std::string configPath = ConfigDir + std::string(Name) + ".yaml";

  bool writeConfig = false;
  if (auto read = config.ReadInConfig(); !read) {
    if (read.error().kind == ConfigReadError::Kind::NotFound) {
      out << "Config file not found." << std::endl;
      writeConfig = true;
    } else {
      out << "Config file found, but some other error occurred." << std::endl;
      out << read.error().error.message << std::endl;
      // A named file that fails to load ends start-up (creating the empty directory fails).
      // A found one is left untouched and the defaults and environment apply.
      writeConfig = !cfgFile.empty();
    }
  }

  if (writeConfig) {
    if (!Exists(configDir)) {
      out << "Creating Directory: " << configDir << std::endl;
      MakeParents(configDir);
      if (auto made = MakeDir(configDir); !made) {
        out << made.error().message << std::endl;
        return false;
      }
    }
    out << "Writing Config as: " << configPath << std::endl;
    if (auto written = config.WriteConfigAs(configPath); !written) {
      out << written.error().message << std::endl;
      return false;
    }
  }

  const std::string data = config.GetString(setting::kData.name);
  if (!Exists(data)) {
    out << "Creating Data Directory: " << data << std::endl;
    // The default one may lie in a configuration directory that a named file kept
    // from being made.
    if (!cfgFile.empty() && data == defaultData) MakeParents(data);
    if (auto made = MakeDir(data); !made) {
      out << made.error().message << std::endl;
      return false;
    }
  }
  return true;
}

namespace {

int RunCommandLine(int argc, char** argv) {
  CLI::App root("Utility to edit and view PDS", std::string(Name));
  std::string cfgFile;
  root.add_option("--config", cfgFile, "config file");
  root.set_version_flag("--version", VersionText(), "Print the version and exit");
  root.fallthrough();

  CLI::App* ui = root.add_subcommand("ui", "Run the kelpo UI");
  ui->fallthrough();
  // The first word after `ui` is opened at start; further words are accepted and ignored.
  std::vector<std::string> uiWords;
  ui->add_option(
      "target", uiWords,
      "Handle, DID, at:// URI, bsky.app address or path of a .car file to open at start (as "
      "getpds or opencar)");

  Commands commands;
  registerSubcommands(root, commands);
  const HelpCommand help(root);
  root.require_subcommand(0, 1);

  try {
    root.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    root.failure_message([&root](const CLI::App* app, const CLI::Error& error) {
      return FailureMessageWithSuggestion(root, app, error);
    });
    return root.exit(e) == 0 ? 0 : 1;
  }
  if (help.Asked()) return help.Run(root);

  // The configuration is read and checked once, before any command runs.
  ConfigStore config;
  auto start = [&](std::ostream& messages) -> std::optional<Settings> {
    if (!initConfig(config, cfgFile, messages)) return std::nullopt;
    auto settings = ReadSettings(config);
    if (!settings) {
      PrintError(std::cerr, settings.error().message);
      return std::nullopt;
    }
    return std::move(*settings);
  };
  for (const auto& entry : commands.Entries()) {
    if (entry.command->parsed()) {
      auto settings = start(*entry.messages);
      if (!settings) return 1;
      return entry.action(config, *settings);
    }
  }

  if (!start(std::cout)) return 1;
  if (auto ran = runUI(config, uiWords); !ran) {
    PrintError(std::cerr, ran.error().message);
    return 1;
  }
  return 0;
}

}  // namespace

int Execute(int argc, char** argv) {
  // Whatever goes to standard output (a sub-command's result, --help, --version) keeps its
  // first write error: output lost on the way ends the program with the reason, exit 1.
  CheckedStream out(std::cout, STDOUT_FILENO);
  const int status = RunCommandLine(argc, argv);
  if (auto flushed = out.Flush(); !flushed) {
    PrintError(std::cerr, flushed.error().message);
    return 1;
  }
  return status;
}

}  // namespace kelpo::cmd

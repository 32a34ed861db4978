// ConfigStore: the YAML-backed key/value store of the program's settings, with
// defaults, environment overrides under a prefix, run-time values and write-back.
#pragma once

#include <yaml-cpp/yaml.h>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpo {

// Why ReadInConfig failed: no file in any search directory, or anything else.
struct ConfigReadError {
  enum class Kind { NotFound, Other };
  Kind kind = Kind::Other;
  Error error;
};

// Keys ignore case and are kept in lower case. A key reads, highest first: its run-time
// value, its environment variable (when automatic lookup is on; an empty variable counts
// as unset), the configuration file, its default.
class ConfigStore {
 public:
  void SetEnvPrefix(std::string_view prefix) { envPrefix_ = std::string(prefix); }
  // Adds a directory to search; a directory already in the list is ignored.
  void AddConfigPath(std::string_view dir);
  void SetConfigName(std::string_view name) { configName_ = std::string(name); }
  // The type every found file is parsed as; without one, the explicit file's extension decides.
  void SetConfigType(std::string_view type) { configType_ = std::string(type); }
  // An explicit file to read instead of searching.
  void SetConfigFile(std::string_view path) { configFile_ = std::string(path); }
  void AutomaticEnv() { automaticEnv_ = true; }

  void SetDefault(std::string_view key, std::string value);
  void SetDefault(std::string_view key, const char* value) { SetDefault(key, std::string(value)); }
  void SetDefault(std::string_view key, bool value);
  void Set(std::string_view key, std::string value);
  void Set(std::string_view key, const char* value) { Set(key, std::string(value)); }
  void Set(std::string_view key, bool value);

  // Reads the explicit file, or the first file found by searching each directory for the
  // configuration name with each known extension in order and last with none. A file of
  // type yaml, yml or json is parsed as YAML; any other type is refused. Only a regular
  // file of at most kMaxConfigFileBytes is read ("not a regular file: <path>",
  // "<path>: larger than <n> bytes").
  [[nodiscard]] std::expected<void, ConfigReadError> ReadInConfig();
  // Takes the file's values from YAML text, as ReadInConfig does after reading the file.
  Result<void> LoadYaml(std::string_view text);

  static constexpr size_t kMaxConfigFileBytes = 1 << 20;

  // Writes every setting as YAML (keys lower case, sorted) to `path`, created or
  // truncated; the file then becomes the one in use.
  Result<void> WriteConfigAs(const std::string& path);
  // Writes every setting back to the file in use: the file read successfully, or the one
  // last written. Fails when there is none, so a file that failed to load is never replaced.
  Result<void> WriteConfig();
  // The file in use, or empty.
  const std::string& ConfigFileUsed() const { return fileInUse_; }

  // Text value of a key; empty when unset or not a scalar.
  std::string GetString(std::string_view key) const;
  // Boolean value of a key. Texts read 1, t, T, TRUE, true, True as true (anything else is
  // false); a YAML boolean in the file is taken as it is; a number is true when not zero.
  bool GetBool(std::string_view key) const;
  // A list of texts: a YAML sequence's scalars, or a text (from the file or the environment)
  // split at ':' as PATH is; empty parts are dropped.
  std::vector<std::string> GetStringList(std::string_view key) const;
  bool IsSet(std::string_view key) const { return Lookup(Lower(key)).has_value(); }

  // Every key with a default, a file value or a run-time value, sorted.
  std::vector<std::string> AllKeys() const;
  // The YAML text WriteConfigAs writes.
  std::string Serialize() const;

  // The configuration file extensions tried in each search directory, in order.
  static const std::vector<std::string>& SupportedExtensions();

 private:
  struct Value {
    YAML::Node node;
    bool isText = false;  // a text value: booleans read by the text rules, written quoted if needed
  };

  static std::string Lower(std::string_view s);
  std::optional<Value> Lookup(const std::string& key) const;
  std::optional<std::string> EnvValue(const std::string& key) const;
  Result<std::string> FindConfigFile() const;

  std::string envPrefix_;
  std::vector<std::string> configPaths_;
  std::string configName_ = "config";
  std::string configType_;
  std::string configFile_;
  std::string fileInUse_;
  bool automaticEnv_ = false;
  std::map<std::string, Value> defaults_;
  std::map<std::string, Value> file_;
  std::map<std::string, Value> overrides_;
};

}  // namespace kelpo

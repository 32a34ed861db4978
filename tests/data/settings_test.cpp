// The settings value: the table of keys is what the store reads (each key's environment
// variable reaches its field), its defaults are the value's, bad values are named, and the
// README and the manual page list every key with its variable.
#include "data/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/config/config_store.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;

// The tests feed a ConfigStore from environment variables or by direct Set calls, pass it to
// ReadSettings and check the Settings value or the error text. The key table, kSettingKeys, is the
// common reference: it is held against the variables, the defaults and the documentation, so a key
// added there without its test case or its documentation makes a test fail. Small helpers change
// letter case, read source files and set a variable for one scope.
std::string Upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Gives the key names in the lower case used by the README and the manual page.
std::string Lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The path is relative to the source tree, so the working directory of the test run does not
// matter. A missing file reads as an empty string, which callers have to check.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets an environment variable for the scope, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // The old value is copied before setenv runs, since the pointer from getenv may not survive
    // the change.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    // A variable that was not set is removed again rather than left empty, so later tests see the
    // environment as it was.
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty optional: the variable was not set. An empty string inside: it was set to nothing.
  std::optional<std::string> old_;
};

// A store reading the environment as start-up sets it up.
ConfigStore EnvStore() {
  ConfigStore config;
  config.SetEnvPrefix(kSettingsEnvPrefix);
  config.AutomaticEnv();
  return config;
}

TEST(Settings, EachKeysEnvironmentVariableReachesItsField) {
  // Each value differs from the field's default, and read tells whether it arrived. The same
  // function is run on a default Settings as a counter-check.
  const struct {
    SettingKey key;
    std::string value;
    std::function<bool(const Settings&)> read;
  } cases[] = {
      {setting::kConfig, "/cfg", [](const Settings& s) { return s.configDir == "/cfg"; }},
      {setting::kData, "/somewhere", [](const Settings& s) { return s.dataDir == "/somewhere"; }},
      {setting::kDebug, "true", [](const Settings& s) { return s.debug; }},
      {setting::kVimMode, "1", [](const Settings& s) { return s.vimMode; }},
      {setting::kPlcHost, "http://127.0.0.1:9", [](const Settings& s) { return s.plcHost == "http://127.0.0.1:9"; }},
      {setting::kHandleResolver, "http://127.0.0.1:8",
       [](const Settings& s) { return s.handleResolver == "http://127.0.0.1:8"; }},
      {setting::kIdentityTimeout, "7", [](const Settings& s) { return s.identityTimeout == 7s; }},
      {setting::kMaxRepoSize, "1000", [](const Settings& s) { return s.maxRepoSize == 1000u; }},
      {setting::kDownloadMinRate, "5", [](const Settings& s) { return s.downloadMinRate == 5u; }},
      {setting::kDownloadRateWindow, "9", [](const Settings& s) { return s.downloadRateWindow == 9s; }},
      {setting::kLexiconDirs, "/a:/b",
       [](const Settings& s) { return s.lexiconDirs == std::vector<std::string>{"/a", "/b"}; }},
      {setting::kLexiconShippedDir, "/lex", [](const Settings& s) { return s.lexiconShippedDir == "/lex"; }},
      {setting::kLexiconResolution, "off", [](const Settings& s) { return !s.lexiconResolution; }},
      {setting::kDnsServer, "127.0.0.1:5353", [](const Settings& s) { return s.dnsServer == "127.0.0.1:5353"; }},
      {setting::kBackupParallel, "7", [](const Settings& s) { return s.backupParallel == 7u; }},
      {setting::kGraphics, "sixel", [](const Settings& s) { return s.graphics == GraphicsForm::Sixel; }},
  };
  // With the lookup of each name in the loop, equal counts mean each key has a case, as long as no
  // case is listed twice. A new key in the table fails here until it gets one.
  ASSERT_EQ(std::size(cases), kSettingKeys.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key.name));
    EXPECT_NE(std::ranges::find(kSettingKeys, c.key.name, &SettingKey::name), kSettingKeys.end());
    // The variable the store forms from the prefix and the key.
    EXPECT_EQ(c.key.env, std::string(kSettingsEnvPrefix) + "_" + Upper(c.key.name));
    // Lives until the end of this pass, so the variable is set while ReadSettings runs and gone
    // before the next case.
    ScopedEnv env(std::string(c.key.env), c.value);
    auto settings = ReadSettings(EnvStore());
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_TRUE(c.read(*settings));
    // If the default already satisfied the case, it would pass even when the variable was never
    // read.
    EXPECT_FALSE(c.read(Settings{})) << "the case must differ from the default";
  }
}

TEST(Settings, AnEmptyConfigurationGivesTheDefaultsTheTableNames) {
  auto settings = ReadSettings(ConfigStore());
  ASSERT_TRUE(settings) << settings.error().message;
  const Settings& s = *settings;
  EXPECT_EQ(s.plcHost, setting::kPlcHost.fallback);
  // The table keeps its fallbacks as text, so numbers are turned into text to be compared. A
  // default changed in only one of the two places fails here.
  EXPECT_EQ(std::to_string(s.identityTimeout.count()), setting::kIdentityTimeout.fallback);
  EXPECT_EQ(std::to_string(s.maxRepoSize), setting::kMaxRepoSize.fallback);
  EXPECT_EQ(std::to_string(s.downloadMinRate), setting::kDownloadMinRate.fallback);
  EXPECT_EQ(std::to_string(s.downloadRateWindow.count()), setting::kDownloadRateWindow.fallback);
  EXPECT_EQ(s.debug ? "true" : "false", setting::kDebug.fallback);
  EXPECT_EQ(s.vimMode ? "true" : "false", setting::kVimMode.fallback);
  EXPECT_EQ(s.handleResolver, setting::kHandleResolver.fallback);
  EXPECT_TRUE(s.dataDir.empty());
  // An empty value counts as unset.
  ConfigStore blank;
  blank.Set("plc_host", "");
  // An empty text is not a whole number either, but it must give the default and not the error for
  // bad values.
  blank.Set("identity_timeout", "");
  auto kept = ReadSettings(blank);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->plcHost, setting::kPlcHost.fallback);
  EXPECT_EQ(kept->identityTimeout, atproto::kDefaultIdentityTimeout);
}

TEST(Settings, BadValuesAreNamedFirstBadKeyFirst) {
  // Text that is not a whole number is quoted in the error; a number that parses but is out of
  // range is called too large, without the value. In the case with two bad keys
  // download_rate_window is set first, yet max_repo_size is reported: the order is that of
  // reading, not of setting.
  const struct {
    std::vector<std::pair<std::string, std::string>> values;
    std::string error;
  } cases[] = {
      {{{"identity_timeout", "soon"}},
       "invalid identity_timeout setting \"soon\": expected a whole number of seconds"},
      {{{"max_repo_size", "-1"}}, "invalid max_repo_size setting \"-1\": expected a whole number of bytes"},
      {{{"download_min_rate", "1k"}},
       "invalid download_min_rate setting \"1k\": expected a whole number of bytes per second"},
      {{{"download_rate_window", "1.5"}},
       "invalid download_rate_window setting \"1.5\": expected a whole number of seconds"},
      {{{"identity_timeout", "99999999999999"}}, "invalid identity_timeout setting: too large"},
      {{{"download_rate_window", "99999999999999"}}, "invalid download_rate_window setting: too large"},
      {{{"download_rate_window", "x"}, {"max_repo_size", "y"}},
       "invalid max_repo_size setting \"y\": expected a whole number of bytes"},
      {{{"graphics", "pictures"}},
       "invalid graphics setting \"pictures\": expected auto, kitty, iterm, sixel, symbols or off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ConfigStore config;
    for (const auto& [key, value] : c.values) config.Set(key, value);
    auto settings = ReadSettings(config);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error().message, c.error);
  }
}

TEST(Settings, BackupParallelIsAWholeNumberFromOneToItsLimit) {
  // 0 and 33 are numbers just outside the range and get the range message. The value of twenty
  // nines does not fit in 64 bits, so it is treated as no number at all and quoted, like "four".
  const struct {
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"1", ""},
      {"32", ""},
      {"0", "invalid backup_parallel setting: expected 1 to 32"},
      {"33", "invalid backup_parallel setting: expected 1 to 32"},
      {"99999999999999999999", "invalid backup_parallel setting \"99999999999999999999\": expected a whole number of downloads"},
      {"four", "invalid backup_parallel setting \"four\": expected a whole number of downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ConfigStore config;
    config.Set("backup_parallel", c.value);
    auto settings = ReadSettings(config);
    if (c.error.empty()) {
      ASSERT_TRUE(settings) << settings.error().message;
      // Both ends of the range, 1 and 32, must come through unchanged, not just be accepted.
      EXPECT_EQ(std::to_string(settings->backupParallel), c.value);
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error().message, c.error);
    }
  }
  EXPECT_EQ(std::to_string(Settings{}.backupParallel), setting::kBackupParallel.fallback);
}

TEST(Settings, TheReadmeAndTheManualPageListEveryKeyWithItsVariable) {
  const std::string readme = ReadSource("README.md");
  const std::string man = ReadSource("man/kelpo.1");
  // Stops here when a file could not be read, instead of failing once for each key.
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(man.empty());
  for (const SettingKey& key : kSettingKeys) {
    SCOPED_TRACE(std::string(key.name));
    const std::string written = Lower(key.name);
    // Looks for the start of a table row with the key and its variable side by side, so spacing
    // and backticks in the README matter.
    EXPECT_NE(readme.find("| `" + written + "` | `" + std::string(key.env) + "` |"), std::string::npos);
    // The line break after the name keeps a key from being found as the beginning of a longer one.
    EXPECT_NE(man.find(".B " + written + "\n"), std::string::npos);
    EXPECT_NE(man.find(std::string(key.env)), std::string::npos);
  }
}

}  // namespace
}  // namespace kelpo

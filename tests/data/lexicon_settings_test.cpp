// The settings of lexicon resolution: lexicon_resolution on by default and turned off by
// "off" (or false), dns_server checked as host:port, each bad value named.
#include <gtest/gtest.h>

#include "data/settings.h"
#include "platform/config/config_store.h"

namespace kelpo {
namespace {

// Each check puts a setting into a ConfigStore, runs ReadSettings and looks at either the parsed
// value or the exact error text. Every table case gets a store of its own, so no value carries
// over to the next.
TEST(LexiconSettings, ResolutionIsOnUnlessTurnedOff) {
  EXPECT_TRUE(ReadSettings(ConfigStore())->lexiconResolution);
  EXPECT_EQ(setting::kLexiconResolution.fallback, "on");
  const struct {
    std::string value;
    bool on;
  } cases[] = {{"on", true}, {"ON", true}, {"true", true}, {"1", true}, {"yes", true},
               {"off", false}, {"Off", false}, {"false", false}, {"0", false}, {"no", false}};
  for (const auto& c : cases) {
    ConfigStore config;
    config.Set("lexicon_resolution", c.value);
    auto s = ReadSettings(config);
    // Stops the test before s is dereferenced below if the value was refused.
    ASSERT_TRUE(s) << c.value;
    EXPECT_EQ(s->lexiconResolution, c.on) << c.value;
  }
}

TEST(LexiconSettings, BadValuesAreNamed) {
  const struct {
    std::string key, value, error;
  } cases[] = {
      {"lexicon_resolution", "sometimes", "invalid lexicon_resolution setting \"sometimes\": expected on or off"},
      {"dns_server", "127.0.0.1:99999", "invalid dns_server setting \"127.0.0.1:99999\": expected host:port"},
      {"dns_server", "::1", "invalid dns_server setting \"::1\": expected host:port"},
  };
  for (const auto& c : cases) {
    ConfigStore config;
    config.Set(c.key, c.value);
    auto s = ReadSettings(config);
    ASSERT_FALSE(s) << c.value;
    EXPECT_EQ(s.error().message, c.error);
  }
  ConfigStore good;
  // The brackets separate the colons of the IPv6 address from the one before the port; the bare
  // ::1 above has none and is refused.
  good.Set("dns_server", "[::1]:5353");
  ASSERT_TRUE(ReadSettings(good));
  EXPECT_EQ(ReadSettings(good)->dnsServer, "[::1]:5353");
}

}  // namespace
}  // namespace kelpo

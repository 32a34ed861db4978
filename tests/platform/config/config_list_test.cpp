// Lists in the configuration: a YAML sequence in the file, or a text split at ':' as PATH is
// (from the environment, or a plain text in the file); the environment wins as for any key.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/config/config_store.h"

namespace kelpo {
namespace {

TEST(ConfigList, SequencesTextsAndTheEnvironment) {
  ::unsetenv("KELPO_LEXICON_DIRS");
  ConfigStore store;
  store.SetEnvPrefix("KELPO");
  store.AutomaticEnv();
  EXPECT_TRUE(store.GetStringList("lexicon_dirs").empty());

  ASSERT_TRUE(store.LoadYaml("lexicon_dirs:\n  - /a\n  - ''\n  - /b c\n").has_value());
  EXPECT_EQ(store.GetStringList("lexicon_dirs"), (std::vector<std::string>{"/a", "/b c"}));
  EXPECT_EQ(store.GetString("lexicon_dirs"), "");

  ASSERT_TRUE(store.LoadYaml("lexicon_dirs: '/x::/y:'\n").has_value());
  EXPECT_EQ(store.GetStringList("LEXICON_DIRS"), (std::vector<std::string>{"/x", "/y"}));

  ::setenv("KELPO_LEXICON_DIRS", "/e1:/e2", 1);
  EXPECT_EQ(store.GetStringList("lexicon_dirs"), (std::vector<std::string>{"/e1", "/e2"}));
  ::unsetenv("KELPO_LEXICON_DIRS");
}

}  // namespace
}  // namespace kelpo

// XDG configuration directory lookup and lexical path cleaning.
#include "platform/xdg/xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>

namespace kelpo {
namespace {

// Checks which configuration directories UserConfigDirs returns, and in what order, for given
// values of three environment variables, and how CleanPath rewrites a path. The environment
// belongs to the whole process, so the fixture saves those variables before each of its tests and
// puts them back afterwards, which leaves the tests free to change them through Env.
class XdgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      const char* old = getenv(v);
      // An unset variable is kept as nullopt, apart from one set to "", so that TearDown can unset
      // it again.
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }
  static void Env(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(XdgTest, SearchOrder) {
  struct Case {
    const char* home;
    const char* configHome;
    const char* configDirs;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"/home/u", nullptr, nullptr, {"/home/u/.config/kelpo", "/etc/xdg/kelpo", "/etc/kelpo"}},
      {"/home/u", "", "", {"/home/u/.config/kelpo", "/etc/xdg/kelpo", "/etc/kelpo"}},
      {"/home/u", "/xdg/", nullptr, {"/xdg/kelpo", "/etc/xdg/kelpo", "/etc/kelpo"}},
      {"/home/u/",
       nullptr,
       "/a:/b/../c",
       {"/home/u/.config/kelpo", "/a/kelpo", "/c/kelpo", "/etc/xdg/kelpo", "/etc/kelpo"}},
      {nullptr,
       "/xdg",
       "/etc/xdg",
       {"/xdg/kelpo", "/etc/xdg/kelpo", "/etc/xdg/kelpo", "/etc/kelpo"}},
  };
  for (const auto& c : cases) {
    Env("HOME", c.home);
    Env("XDG_CONFIG_HOME", c.configHome);
    Env("XDG_CONFIG_DIRS", c.configDirs);
    auto dirs = UserConfigDirs("kelpo");
    ASSERT_TRUE(dirs) << (c.home ? c.home : "(no home)");
    EXPECT_EQ(*dirs, c.want);
  }
}

TEST_F(XdgTest, FailsWithoutAHomeWhenOneIsNeeded) {
  // The cast gives both list elements one type; a bare nullptr beside "" would not compile here.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    Env("HOME", home);
    Env("XDG_CONFIG_HOME", nullptr);
    EXPECT_FALSE(UserConfigDirs("kelpo"));
  }
}

TEST(CleanPathTest, Lexical) {
  // Climbing stops at the root, so "/a/../.." gives "/", while a relative path keeps the step
  // above its start: "a/../../b" gives "../b".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"a//b", "a/b"},
      {"/a/./b/", "/a/b"},
      {"/a/../..", "/"},
      {"a/../../b", "../b"},
      {"/x/y/../z", "/x/z"},
      {"./", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

}  // namespace
}  // namespace kelpo

// The menu bar of the real program: opening and closing, moving between
// entries, hot keys, Toggle Vim Mode (its effect on the listing and the
// configuration file), and the ways out of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// Presses `key` and waits until the bar shows `open` drawn open ("" for closed).
// Keys are sent one at a time with a wait in between: an Esc followed at once by
// another key would arrive as that key with Alt.
::testing::AssertionResult Press(KelpoProgram& k, const std::string& key, const std::string& open) {
  if (!k.Session().SendKeys({key})) return ::testing::AssertionFailure() << "cannot send " << key;
  if (!k.WaitForScreen([&](const Screen& s) { return OpenMenuEntry(s) == open; })) {
    return ::testing::AssertionFailure()
           << "after " << key << " the bar should show '" << open << "' open\n"
           << k.Dump();
  }
  return ::testing::AssertionSuccess();
}

bool ConfigHas(const KelpoProgram& k, const std::string& line) {
  return WaitUntil([&] { return ReadTextFile(k.ConfigFile()).find(line) != std::string::npos; });
}

TEST(Menu, EscAndAltSpaceOpenAndCloseTheBar) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;

  for (const char* key : {"Escape", "M-Space"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(Press(k, key, "File"));
    Screen s = k.Cells();
    EXPECT_NE(RowText(s, 0).find("Settings"), std::string::npos) << k.Dump();
    EXPECT_NE(RowText(s, 2).find("Exit"), std::string::npos) << k.Dump();
    ASSERT_TRUE(Press(k, key, ""));
    EXPECT_EQ(RowText(k.Cells(), 0), "");
    // The drop-down is gone and the listing's frame is whole again.
    EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded");
    EXPECT_EQ(RowText(k.Cells(), 2).find("Exit"), std::string::npos) << k.Dump();
  }
}

TEST(Menu, ArrowsEnterAndHotKeysFollowTheMenuScenario) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string config = k.ConfigFile();
  ASSERT_TRUE(ConfigHas(k, "vimmode: false")) << ReadTextFile(config);

  // Left and Right wrap around the two entries.
  ASSERT_TRUE(Press(k, "Escape", "File"));
  ASSERT_TRUE(Press(k, "Left", "Settings"));
  EXPECT_NE(RowText(k.Cells(), 2).find("Toggle Vim Mode"), std::string::npos) << k.Dump();
  ASSERT_TRUE(Press(k, "Right", "File"));
  ASSERT_TRUE(Press(k, "Right", "Settings"));

  // Enter runs Toggle Vim Mode once and closes the bar.
  ASSERT_TRUE(Press(k, "Enter", ""));
  EXPECT_TRUE(ConfigHas(k, "vimmode: true")) << ReadTextFile(config);

  // Opened again, the selection is back on File; s only selects Settings.
  ASSERT_TRUE(Press(k, "Escape", "File"));
  ASSERT_TRUE(Press(k, "s", "Settings"));
  EXPECT_NE(ReadTextFile(config).find("vimmode: true"), std::string::npos) << ReadTextFile(config);

  // s again, and then v, each toggle once and leave the bar open on Settings.
  ASSERT_TRUE(k.Session().SendKeys({"s"}));
  EXPECT_TRUE(ConfigHas(k, "vimmode: false")) << ReadTextFile(config);
  EXPECT_EQ(OpenMenuEntry(k.Cells()), "Settings");
  ASSERT_TRUE(k.Session().SendKeys({"v"}));
  EXPECT_TRUE(ConfigHas(k, "vimmode: true")) << ReadTextFile(config);
  EXPECT_EQ(OpenMenuEntry(k.Cells()), "Settings");

  // Closed with Esc, the bar keeps its selection for the next opening.
  ASSERT_TRUE(Press(k, "Escape", ""));
  ASSERT_TRUE(Press(k, "Escape", "Settings"));
  ASSERT_TRUE(Press(k, "Escape", ""));
  // The other keys of the file are written back unchanged.
  const std::string text = ReadTextFile(config);
  EXPECT_NE(text.find("config: " + k.Home() + "/.config/kelpo"), std::string::npos) << text;
  EXPECT_NE(text.find("data: " + k.DataDir()), std::string::npos) << text;
  EXPECT_NE(text.find("debug: false"), std::string::npos) << text;
}

TEST(Menu, ToggleVimModeSwitchesJAndKInTheListingAtOnce) {
  REQUIRE_TMUX();
  ProgramOptions opts = InExamples();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.OpenDemo()) << k.Dump();

  // Sends `keys`, then F12 twice as a marker: once the command line has come and
  // gone, every key before it has been handled. Returns the highlighted item then.
  auto highlightAfter = [&](const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
      if (!k.Session().SendKeys({key})) return -2;
    }
    if (!k.Session().SendKeys({"F12"}) ||
        !k.WaitForScreen([](const Screen& s) { return PromptRow(s) >= 0; })) {
      return -2;
    }
    if (!k.Session().SendKeys({"F12"}) ||
        !k.WaitForScreen([](const Screen& s) { return CliTopRow(s) == -1; })) {
      return -2;
    }
    return HighlightedItem(k.Cells());
  };
  auto toggle = [&](const std::string& want) {
    return Press(k, "Escape", "File") && Press(k, "s", "Settings") && Press(k, "Enter", "") &&
           ConfigHas(k, want);
  };

  // Vim mode off: j does nothing, so one Down lands on the second item.
  EXPECT_EQ(highlightAfter({"j", "Down"}), 1) << k.Dump();

  ASSERT_TRUE(toggle("vimmode: true")) << ReadTextFile(k.ConfigFile());
  EXPECT_EQ(highlightAfter({"j"}), 2) << k.Dump();
  // The move shows the collection under the cursor, as Down does.
  EXPECT_TRUE(k.WaitForScreen([](const Screen& s) {
    return JsonLines(s).size() == 7 && JsonLines(s)[1] == "  \"3lbda2222222a\",";
  })) << k.Dump();
  EXPECT_EQ(highlightAfter({"k", "k"}), 0) << k.Dump();
  EXPECT_EQ(highlightAfter({"j"}), 1) << k.Dump();

  ASSERT_TRUE(toggle("vimmode: false")) << ReadTextFile(k.ConfigFile());
  EXPECT_EQ(highlightAfter({"j", "j", "Down"}), 2) << k.Dump();
}

TEST(Menu, VimModeStartsFromTheEnvironment) {
  REQUIRE_TMUX();
  ProgramOptions opts = InExamples();
  opts.env = {{"KELPO_VIMMODE", "true"}};
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.OpenDemo()) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"j"}));
  EXPECT_TRUE(k.WaitForScreen([](const Screen& s) { return HighlightedItem(s) == 1; })) << k.Dump();

  // The toggle starts from the value in effect and writes its opposite.
  ASSERT_TRUE(Press(k, "Escape", "File"));
  ASSERT_TRUE(Press(k, "s", "Settings"));
  ASSERT_TRUE(Press(k, "Enter", ""));
  EXPECT_TRUE(ConfigHas(k, "vimmode: false")) << ReadTextFile(k.ConfigFile());
}

// A way out of the program: keys pressed one by one, each with the bar state it
// leads to (nullptr: no visible change to wait for).
struct Step {
  const char* key;
  const char* open;
};

TEST(Menu, ExitAndCtrlCEndTheProgramWithStatusZero) {
  REQUIRE_TMUX();
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"File > Exit by Enter", {{"Escape", "File"}, {"Enter", nullptr}}},
      {"File > Exit by its hot key", {{"Escape", "File"}, {"x", nullptr}}},
      {"File > Exit by arrows",
       {{"M-Space", "File"},
        {"Right", "Settings"},
        {"Left", "File"},
        {"Down", nullptr},
        {"Enter", nullptr}}},
      {"Ctrl-C with the bar open", {{"Escape", "File"}, {"Right", "Settings"}, {"C-c", nullptr}}},
      {"Ctrl-C in the command line", {{"Tab", nullptr}, {"a", nullptr}, {"C-c", nullptr}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ProgramOptions opts = Offline();
    opts.shellBanner = "shell-before-start";
    auto p = KelpoProgram::Start(opts);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    for (const Step& step : tc.steps) {
      if (step.open != nullptr) {
        ASSERT_TRUE(Press(k, step.key, step.open));
      } else {
        ASSERT_TRUE(k.Session().SendKeys({step.key}));
      }
    }
    EXPECT_EQ(k.Session().WaitForExit(), 0) << k.Dump();
    ExpectShellRestored(k.Session(), "shell-before-start");
  }
}

}  // namespace
}  // namespace kelpo::e2e

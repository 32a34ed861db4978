// The graphics setting's words, the form `auto` finds in an environment, and NO_COLOR.
#include "platform/terminal/graphics_form.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kelpo {
namespace {

// Makes a lookup over a fixed map, so the cases do not depend on the real environment. A missing
// name gives nullptr, as getenv does. The map moves into the lambda, so the returned pointers stay
// valid as long as the lookup lives.
EnvLookup From(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(GraphicsForm, AutoFollowsTheTerminalsEnvironment) {
  const struct {
    std::map<std::string, std::string> env;
    GraphicsForm want;
  } cases[] = {
      {{}, GraphicsForm::Symbols},
      {{{"TERM", "xterm-256color"}}, GraphicsForm::Symbols},
      {{{"TERM", "xterm-kitty"}}, GraphicsForm::Kitty},
      {{{"TERM", "xterm-256color"}, {"KITTY_WINDOW_ID", "3"}}, GraphicsForm::Kitty},
      {{{"TERM", "xterm-ghostty"}}, GraphicsForm::Kitty},
      {{{"TERM_PROGRAM", "iTerm.app"}}, GraphicsForm::Iterm},
      {{{"TERM_PROGRAM", "WezTerm"}}, GraphicsForm::Iterm},
      {{{"TERM", "foot"}}, GraphicsForm::Sixel},
      {{{"TERM", "mlterm"}}, GraphicsForm::Sixel},
      // A multiplexer passes no pictures on, whatever the terminal outside it is.
      {{{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}, {"KITTY_WINDOW_ID", "3"}}, GraphicsForm::Symbols},
      {{{"TERM", "xterm-kitty"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, GraphicsForm::Symbols},
      {{{"TERM", "screen-256color"}, {"TERM_PROGRAM", "iTerm.app"}}, GraphicsForm::Symbols},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The cases have no names, so a failure shows the variables instead.
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(DetectGraphicsForm(From(c.env)), c.want);
    // An empty setting stands for `auto`, which with colour allowed and no probe answer must agree
    // with the detection.
    EXPECT_EQ(ChooseGraphicsForm(std::nullopt, false, From(c.env)), c.want);
  }
}

TEST(GraphicsForm, TheSettingChoosesAndNoColorLeavesSymbolsOrOff) {
  // The environment points to Kitty, so a setting that was ignored would show up for every other
  // form.
  const auto kitty = From({{"TERM", "xterm-kitty"}});
  for (GraphicsForm f : {GraphicsForm::Kitty, GraphicsForm::Iterm, GraphicsForm::Sixel, GraphicsForm::Symbols,
                         GraphicsForm::Off}) {
    SCOPED_TRACE(std::string(GraphicsFormName(f)));
    auto parsed = ParseGraphicsSetting(GraphicsFormName(f));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, f);
    EXPECT_EQ(ChooseGraphicsForm(f, false, kitty), f);
    // The second argument is NO_COLOR: Kitty, Iterm and Sixel fall back to Symbols, while Off
    // stays Off.
    EXPECT_EQ(ChooseGraphicsForm(f, true, kitty), f == GraphicsForm::Off ? GraphicsForm::Off : GraphicsForm::Symbols);
  }
  EXPECT_EQ(ChooseGraphicsForm(std::nullopt, true, kitty), GraphicsForm::Symbols);
  for (const char* text : {"", "auto", "AUTO"}) {
    auto parsed = ParseGraphicsSetting(text);
    // There are two layers: the outer result says the word was understood, the inner optional is
    // empty because no form is fixed. Only an unknown word such as "ascii" fails in the outer one.
    ASSERT_TRUE(parsed) << text;
    EXPECT_FALSE(parsed->has_value()) << text;
  }
  EXPECT_EQ(ParseGraphicsSetting("Kitty").value(), GraphicsForm::Kitty);
  auto bad = ParseGraphicsSetting("ascii");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid graphics setting \"ascii\": expected auto, kitty, iterm, sixel, symbols or off");
}

}  // namespace
}  // namespace kelpo

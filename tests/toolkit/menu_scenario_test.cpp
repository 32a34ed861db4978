// The application's menu bar driven as the program drives it: a top menu layout
// holding File > Exit and Settings > Toggle Vim Mode over a body pane, drawn on
// a simulated 80 x 24 screen before every key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"
#include "toolkit/wdgt_top_menu_layout.h"

namespace kelpo::toolkit {
namespace {

const CellStyle kPlain = CellStyle();

// A body pane: writes "pane" on its first row, dim while inactive, and keeps the
// characters typed into it.
class Pane : public WidgetBase {
 public:
  std::string typed;

  bool HandleKey(const KeyEvent& ev) override {
    if (!active || ev.Key() != KeyRune) return false;
    typed += static_cast<char>(ev.Rune());
    return true;
  }
  void Draw(Terminal& t) override {
    if (visible) DrawText(x, y, "pane", style.Dim(!active), t);
  }
};

class MenuScenario : public ::testing::Test {
 protected:
  SimulationTerminal screen{80, 24};
  TopMenuLayoutPtr root = NewTopMenuLayout("home.toplayout", DefaultAppStyle());
  std::shared_ptr<Pane> pane = std::make_shared<Pane>();
  int exits = 0;
  bool vimMode = false;
  int toggles = 0;

  void SetUp() override {
    // The menu as the home screen builds it.
    root->SetActive(true);
    MenuPtr menu = root->Menu();
    MenuItemPtr exitItem = menu->CreateMenuItem(
        "Exit", [this] { return ++exits, true; }, U'x');
    MenuItemPtr file = menu->CreateMenuItem("File", {}, U'f', exitItem);
    MenuItemPtr toggle = menu->CreateMenuItem(
        "Toggle Vim Mode",
        [this] {
          vimMode = !vimMode;
          ++toggles;
          return true;
        },
        U'v');
    MenuItemPtr settings = menu->CreateMenuItem("Settings", {}, U's', toggle);
    root->AddMenuItems(file, settings);

    pane->Init("pane", DefaultAppStyle());
    root->SetWidget(pane);
    root->HandleResize(NewResizeEvent(80, 24));
    Redraw();
  }

  void Redraw() {
    screen.Clear();
    root->Draw(screen);
  }

  // One turn of the loop: the key is dispatched, then the screen is drawn again.
  bool Key(int64_t code, char32_t rune = 0, int64_t mods = ModNone) {
    const bool consumed = root->HandleKey(KeyEvent(code, rune, mods));
    Redraw();
    return consumed;
  }
  bool Type(char32_t c) { return Key(KeyRune, c); }

  bool MenuOpen() const { return root->Menu()->Active(); }
  int64_t Selected() const { return root->Menu()->Cursor(); }
  // The first 32 cells of row y.
  std::string Row(int64_t y) const {
    return EncodeUtf8(DecodeUtf8(screen.RowText(y)).substr(0, 32));
  }

  void ExpectFileOpen() {
    EXPECT_EQ(Row(0), "  ╭File╮ Settings               ");
    EXPECT_EQ(Row(1), "p╭╯    ╰──╮                     ");
    EXPECT_EQ(Row(2), " │  Exit  │                     ");
    EXPECT_EQ(Row(3), " ╰────────╯                     ");
  }
  void ExpectSettingsOpen() {
    EXPECT_EQ(Row(0), "   File ╭Settings╮              ");
    EXPECT_EQ(Row(1), "pane   ╭╯        ╰───────────╮  ");
    EXPECT_EQ(Row(2), "       │  Toggle Vim Mode    │  ");
    EXPECT_EQ(Row(3), "       ╰─────────────────────╯  ");
  }
  void ExpectClosed() {
    EXPECT_EQ(Row(0), std::string(32, ' '));
    EXPECT_EQ(Row(1), "pane" + std::string(28, ' '));
  }
};

TEST_F(MenuScenario, StartsClosedWithKeysGoingToThePane) {
  ExpectClosed();
  EXPECT_FALSE(pane->Active());
  EXPECT_TRUE(Type(U'a'));
  EXPECT_EQ(pane->typed, "a");
  EXPECT_EQ(screen.Cell(0, 1).style, DefaultAppStyle());
}

TEST_F(MenuScenario, EscOpensWithFileOpenAndEscClosesAgain) {
  EXPECT_TRUE(Key(KeyEsc));
  EXPECT_TRUE(MenuOpen());
  ExpectFileOpen();
  EXPECT_EQ(screen.Cell(3, 0).style, kPlain.Reverse(true).Underline(true));
  EXPECT_EQ(screen.Cell(5, 2).style, kPlain.Reverse(true).Underline(true));
  EXPECT_FALSE(pane->Active());

  EXPECT_TRUE(Key(KeyEsc));
  EXPECT_FALSE(MenuOpen());
  EXPECT_TRUE(pane->Active());
  ExpectClosed();
  EXPECT_TRUE(pane->typed.empty());
}

TEST_F(MenuScenario, RightOpensSettingsAndEnterTogglesOnceAndCloses) {
  Key(KeyEsc);
  EXPECT_TRUE(Key(KeyRight));
  ExpectSettingsOpen();

  EXPECT_TRUE(Key(KeyEnter));
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(vimMode);
  EXPECT_FALSE(MenuOpen());
  EXPECT_EQ(Selected(), 0);
  ExpectClosed();

  // Opening again shows File, the selection having gone back to it.
  Key(KeyEsc);
  ExpectFileOpen();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(exits, 0);
}

TEST_F(MenuScenario, HotKeysSelectThenPressAndLeaveTheBarOpen) {
  Key(KeyEsc);
  EXPECT_TRUE(Type(U's'));
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(Selected(), 1);
  ExpectSettingsOpen();

  EXPECT_TRUE(Type(U's'));
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(MenuOpen());
  ExpectSettingsOpen();

  EXPECT_TRUE(Type(U'v'));
  EXPECT_EQ(toggles, 2);
  EXPECT_FALSE(vimMode);
  EXPECT_TRUE(MenuOpen());

  EXPECT_TRUE(Type(U'f'));  // back to File, nothing pressed
  ExpectFileOpen();
  EXPECT_EQ(exits, 0);
  EXPECT_TRUE(pane->typed.empty());
}

TEST_F(MenuScenario, SettingsThenVDirectly) {
  Key(KeyEsc);
  Type(U's');
  EXPECT_TRUE(Type(U'V'));
  EXPECT_EQ(toggles, 1);
  EXPECT_TRUE(MenuOpen());
}

TEST_F(MenuScenario, ExitByEnterOrHotKeys) {
  Key(KeyEsc);
  EXPECT_TRUE(Key(KeyEnter));
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(MenuOpen());

  Key(KeyEsc);
  EXPECT_TRUE(Type(U'x'));
  EXPECT_EQ(exits, 2);

  EXPECT_TRUE(Type(U'f'));  // File's own hot key presses it: Enter to Exit
  EXPECT_EQ(exits, 3);
  EXPECT_EQ(toggles, 0);
}

TEST_F(MenuScenario, ArrowsAndAltSpace) {
  EXPECT_TRUE(Key(KeyRune, U' ', ModAlt));
  EXPECT_TRUE(MenuOpen());
  EXPECT_TRUE(Key(KeyLeft));  // wraps to Settings
  ExpectSettingsOpen();
  EXPECT_TRUE(Key(KeyDown));  // one entry: stays, consumed
  EXPECT_TRUE(Key(KeyUp));
  EXPECT_TRUE(Key(KeyRight));  // wraps to File
  ExpectFileOpen();
  EXPECT_FALSE(Type(U'q'));  // not a key of the bar, and the pane never sees it
  EXPECT_TRUE(Key(KeyRune, U' ', ModAlt));
  EXPECT_FALSE(MenuOpen());
  ExpectClosed();
  EXPECT_TRUE(pane->typed.empty());
}

TEST_F(MenuScenario, PaneStaysInactiveAfterTheMenuClosesItselfUntilTheNextKey) {
  Key(KeyEsc);
  Key(KeyRight);
  Key(KeyEnter);
  EXPECT_FALSE(MenuOpen());
  EXPECT_FALSE(pane->Active());
  EXPECT_EQ(screen.Cell(0, 1).style, DefaultAppStyle().Dim(true));
  EXPECT_TRUE(Type(U'z'));
  EXPECT_EQ(pane->typed, "z");
  EXPECT_EQ(screen.Cell(0, 1).style, DefaultAppStyle());
}

}  // namespace
}  // namespace kelpo::toolkit

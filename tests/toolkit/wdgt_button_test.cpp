// Button: the three drawn forms at every width case, dimming, and pressing with Enter.
#include "toolkit/wdgt_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Checks a button's drawing and its reaction to Enter. The height picks the drawn form: one row,
// two rows, or a box for any other height, and the width then decides how much of that form fits.
// The drawing tests run tables through one helper that compares whole rows of a dotted terminal,
// so cells that should stay untouched are checked too. The rest covers dimming, visibility,
// actions, minimum sizes and what Init keeps.
const CellStyle kStyle = DefaultAppStyle();

struct DrawCase {
  std::string label;
  int64_t w;
  int64_t h;
  std::vector<std::string> rows;  // rows 1.. of a 12 x 6 dotted terminal, button at (1, 1)
};

// Draws one case at (1, 1) rather than the origin, so that row 0 and column 0 can reveal anything
// painted above or to the left of the button. Rows not listed in the case must remain dots.
void ExpectDraws(const DrawCase& c) {
  SCOPED_TRACE(c.label + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
  Dotted t(12, 6);
  auto b = NewButton("btn", kStyle);
  b->SetLabel(c.label);
  b->SetPos({1, 1});
  b->HandleResize(NewResizeEvent(c.w, c.h));
  b->SetActive(true);
  b->Draw(t);
  EXPECT_EQ(t.RowText(0), "............");  // nothing above the button
  for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(t.RowText(1 + i), c.rows[i]) << i;
  for (size_t r = 1 + c.rows.size(); r < 6; ++r) EXPECT_EQ(t.RowText(r), "............") << r;
  for (int64_t y = 0; y < 6; ++y) EXPECT_EQ(t.Cell(0, y).ch, U'.');  // nothing left of it
}

TEST(ButtonTest, OneRowForm) {
  // Brackets need the label plus 2 cells. Width 7 leaves 3 spaces around "Ok", split 2 and 1.
  // Below that the bare label is cropped to the width, and zero or negative widths draw nothing.
  const DrawCase cases[] = {
      {"Ok", 4, 1, {".[Ok]......."}},
      {"Ok", 7, 1, {".[  Ok ]...."}},  // odd padding: the extra space on the left
      {"Ok", 6, 1, {".[ Ok ]....."}},
      {"Ok", 3, 1, {".Ok........."}},  // third cell untouched
      {"Ok", 2, 1, {".Ok........."}},
      {"Ok", 1, 1, {".O.........."}},
      {"Ok", 0, 1, {"............"}},
      {"Ok", -5, 1, {"............"}},
      {"Cancel", 8, 1, {".[Cancel]..."}},
      {"Cancel", 4, 1, {".Canc......."}},
      {"", 0, 1, {"............"}},
      {"", 2, 1, {".[]........."}},
  };
  for (const auto& c : cases) ExpectDraws(c);
}

TEST(ButtonTest, TwoRowForm) {
  // The corners appear only when the width is exactly the label plus 2, so "Ok" is framed at 4 but
  // bare at both 3 and 6. The bottom row follows the length of the drawn top row, not the button's
  // width: "X" at width 5 gets a single line cell.
  const DrawCase cases[] = {
      {"Ok", 4, 2, {".╭Ok╮.......", ".╰──╯......."}},
      {"Ok", 6, 2, {".Ok.........", ".╰╯........."}},  // wider: bare label at the left
      {"Ok", 3, 2, {".Ok.........", ".╰╯........."}},
      {"Cancel", 6, 2, {".Cancel.....", ".╰────╯....."}},
      {"Cancel", 8, 2, {".╭Cancel╮...", ".╰──────╯..."}},
      {"Cancel", 3, 2, {".Can........", ".╰─╯........"}},
      // A top row shorter than two cells: the bottom row stays within the button.
      {"Ok", 1, 2, {".O..........", ".─.........."}},
      {"X", 5, 2, {".X..........", ".─.........."}},
      {"Ok", 0, 2, {"............", "............"}},
      {"Ok", -3, 2, {"............", "............"}},
  };
  for (const auto& c : cases) ExpectDraws(c);
}

TEST(ButtonTest, BoxForm) {
  // The box is three rows high whatever the height says, even 5 or 0. It needs a width of at least
  // 3; width 2 shrinks to "[]" and anything less to one "╬" cell. A label too long for the inside
  // loses characters at both ends: "Cancel" in 4 cells becomes "ance".
  const DrawCase cases[] = {
      {"Ok", 6, 3, {".╭────╮.....", ".│ Ok │.....", ".╰────╯....."}},
      {"Ok", 6, 5, {".╭────╮.....", ".│ Ok │.....", ".╰────╯....."}},  // rows below untouched
      {"Ok", 7, 3, {".╭─────╮....", ".│  Ok │....", ".╰─────╯...."}},
      {"Cancel", 6, 3, {".╭────╮.....", ".│ance│.....", ".╰────╯....."}},  // cropped by Center
      {"Ok", 3, 3, {".╭─╮........", ".│O│........", ".╰─╯........"}},
      {"Ok", 2, 3, {".[]........."}},
      {"Ok", 1, 3, {".╬.........."}},
      {"Ok", 0, 0, {".╬.........."}},  // never sized
      {"Ok", -4, -1, {".╬.........."}},
      {"Ok", 4, 0, {".╭──╮.......", ".│Ok│.......", ".╰──╯......."}},
  };
  for (const auto& c : cases) ExpectDraws(c);
}

TEST(ButtonTest, DimWhenInactiveFullWhenActive) {
  SimulationTerminal t(10, 2);
  auto b = NewButton("btn", kStyle.Dim(true));  // a dim base style is cleared when active
  b->SetLabel("Ok");
  b->HandleResize(NewResizeEvent(4, 1));
  // A new button is inactive, so this first draw is the dim one.
  b->Draw(t);
  for (int64_t x = 0; x < 4; ++x) EXPECT_EQ(t.Cell(x, 0).style, kStyle.Dim(true)) << x;
  b->SetActive(true);
  b->Draw(t);
  for (int64_t x = 0; x < 4; ++x) EXPECT_EQ(t.Cell(x, 0).style, kStyle) << x;
}

TEST(ButtonTest, InvisibleButtonDrawsNothing) {
  Dotted t(6, 2);
  auto b = NewButton("btn", kStyle);
  b->SetLabel("Ok");
  // No size is set here. A visible button without a size would still leave a "╬", so the row of
  // dots shows that visibility is checked first.
  b->SetVisible(false);
  b->Draw(t);
  EXPECT_EQ(t.RowText(0), "......");
}

TEST(ButtonTest, EnterPressesOnlyAnActiveButton) {
  auto b = NewButton("btn", kStyle);
  EXPECT_TRUE(b->Visible());
  EXPECT_TRUE(b->Focusable());
  EXPECT_FALSE(b->Active());
  const KeyEvent enter = BuildEK(KeyEnter);
  EXPECT_FALSE(b->HandleKey(enter));  // inactive
  b->SetActive(true);
  // Same result as when inactive, but for another reason: the key is handled by an action that
  // answers false.
  EXPECT_FALSE(b->HandleKey(enter));  // the default action does nothing

  int presses = 0;
  bool answer = true;
  // The answer is captured by reference, so changing it below alters what the same action returns.
  // A false answer still counts as a press.
  b->SetOnPressed([&] {
    ++presses;
    return answer;
  });
  EXPECT_TRUE(b->HandleKey(enter));
  answer = false;
  EXPECT_FALSE(b->HandleKey(enter));
  EXPECT_EQ(presses, 2);
  // Only a plain Enter presses the button: space, Enter with Alt and Ctrl+J are all refused, and
  // the count stays at 2.
  for (const KeyEvent& other : {KeyEvent(KeyRune, ' ', ModNone), BuildEK(KeyTab),
                                KeyEvent(KeyEnter, 0, ModAlt), BuildEK(KeyCtrlJ)}) {
    EXPECT_FALSE(b->HandleKey(other));
  }
  EXPECT_EQ(presses, 2);
  b->SetActive(false);
  EXPECT_FALSE(b->HandleKey(enter));
  EXPECT_EQ(presses, 2);
  // An empty action is accepted, and Enter then returns false instead of calling an empty
  // std::function, which would throw.
  b->SetOnPressed(nullptr);
  b->SetActive(true);
  EXPECT_FALSE(b->HandleKey(enter));
}

TEST(ButtonTest, SizesAndLogger) {
  auto b = NewButton("btn", kStyle);
  b->SetLabel("Cancel");
  // The minimum width is the label plus its two brackets, 6 + 2 here, and it follows each label
  // change. The height stays at the one-row form.
  EXPECT_EQ(b->MinW(), 8);
  EXPECT_EQ(b->MinH(), 1);
  b->SetLabel("Ok");
  EXPECT_EQ(b->MinW(), 4);
  EXPECT_EQ(b->MinH(), 1);

  b->Log("dropped %d", 1);  // no logger: nothing happens
  std::vector<std::string> seen;
  b->SetLogger([&](const std::string& m) { seen.push_back(m); });
  b->Log("pressed %s %d", "Ok", 2);
  // A missing argument is marked in the text and the message is still delivered.
  b->Log("%d");
  EXPECT_EQ(seen, (std::vector<std::string>{"pressed Ok 2", "%!d(MISSING)"}));
}

TEST(ButtonTest, InitKeepsLabelPositionAndSize) {
  auto b = NewButton("a", kStyle);
  b->SetLabel("Ok");
  b->SetPos({3, 4});
  b->HandleResize(NewResizeEvent(5, 1));
  b->SetActive(true);
  // Calling Init again replaces the id but does not reset the button: label, position, size and
  // active state all carry over.
  b->Init("b", kStyle);
  EXPECT_EQ(b->Id(), "b");
  EXPECT_EQ(b->Label(), "Ok");
  EXPECT_EQ(b->GetPos(), (Coord{3, 4}));
  EXPECT_EQ(b->GetW(), 5);
  EXPECT_TRUE(b->Active());
}

}  // namespace
}  // namespace kelpo::toolkit

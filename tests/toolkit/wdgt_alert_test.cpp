// Alert dialog: inner widgets and ids, selection toggling, Enter routing, sizes, and the
// drawn 30 x 10 dialog cell for cell.
#include "toolkit/wdgt_alert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Exercises the alert dialog through its public calls: the tests build one, show it, send it keys
// and compare the outcome with the active state of its two buttons, the actions run and the cells
// drawn. The selection has no field of its own here; it is read from which button is active. Keys
// reach the buttons only while the dialog is shown and active, and a resize must come before a
// draw for the body to be laid out.
const CellStyle kStyle = DefaultAppStyle();

// Repeats a whole string rather than a char, because a box-drawing character takes several bytes
// in UTF-8 and std::string(n, c) cannot repeat it.
std::string Rep(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A new dialog starts hidden and inactive and would refuse every key, so the key tests start from
// this state. Ok is the selected button at this point.
AlertPtr ShownAlert() {
  auto a = NewAlert("dlg", kStyle);
  a->SetVisible(true);
  a->SetActive(true);
  return a;
}

TEST(AlertTest, InitBuildsTheInnerWidgets) {
  auto a = NewAlert("dlg", kStyle);
  EXPECT_EQ(a->Id(), "dlg");
  EXPECT_FALSE(a->Visible());
  EXPECT_FALSE(a->Active());
  EXPECT_TRUE(a->Focusable());

  EXPECT_EQ(a->Layout()->Id(), "dlg-layout");
  EXPECT_EQ(a->Layout()->GetOrientation(), LinearLayoutVertical);
  ASSERT_EQ(a->Layout()->Widgets().size(), 2u);
  // The order of the children matters: the message is laid out above the button row, and below,
  // Cancel comes to the left of Ok.
  EXPECT_EQ(a->Layout()->Widgets()[0], a->Message());
  EXPECT_EQ(a->Layout()->Widgets()[1], a->ButtonLayout());

  EXPECT_EQ(a->Message()->Id(), "dlg-text");
  EXPECT_TRUE(a->Message()->GetMessage().empty());
  EXPECT_FALSE(a->Message()->Focusable());

  EXPECT_EQ(a->ButtonLayout()->Id(), "alertbtn-layout");
  EXPECT_EQ(a->ButtonLayout()->GetOrientation(), LinearLayoutHorizontal);
  ASSERT_EQ(a->ButtonLayout()->Widgets().size(), 2u);
  EXPECT_EQ(a->ButtonLayout()->Widgets()[0], a->CancelButton());
  EXPECT_EQ(a->ButtonLayout()->Widgets()[1], a->OkButton());

  EXPECT_EQ(a->CancelButton()->Id(), "dlg-cancel");
  EXPECT_EQ(a->CancelButton()->Label(), "Cancel");
  EXPECT_FALSE(a->CancelButton()->Active());
  EXPECT_EQ(a->OkButton()->Id(), "dlg-select");
  EXPECT_EQ(a->OkButton()->Label(), "Ok");
  EXPECT_TRUE(a->OkButton()->Active());

  // The button row has the same fixed id in every dialog, while the other ids are derived from the
  // dialog's own. Ids therefore cannot tell two button rows apart, though the objects themselves
  // are distinct.
  auto other = NewAlert("second", kStyle);
  EXPECT_EQ(other->ButtonLayout()->Id(), "alertbtn-layout");
  EXPECT_EQ(other->Layout()->Id(), "second-layout");
  EXPECT_EQ(other->Message()->Id(), "second-text");
  EXPECT_EQ(other->CancelButton()->Id(), "second-cancel");
  EXPECT_EQ(other->OkButton()->Id(), "second-select");
  EXPECT_NE(other->ButtonLayout(), a->ButtonLayout());
}

TEST(AlertTest, NewDialogDrawsNothingAndTakesNoKey) {
  Dotted t(40, 14);
  auto a = NewAlert("dlg", kStyle);
  a->HandleResize(NewResizeEvent(30, 10));
  a->Draw(t);
  EXPECT_EQ(t.ScreenText(), Dotted(40, 14).ScreenText());
  // The dialog is sized but neither visible nor active, so even the navigation keys are refused
  // and Ok stays selected.
  for (int64_t code : {KeyTab, KeyEnter, KeyLeft, KeyUp}) EXPECT_FALSE(a->HandleKey(BuildEK(code)));
  EXPECT_TRUE(a->OkButton()->Active());
}

TEST(AlertTest, NavigationKeysToggleTheSelection) {
  auto a = ShownAlert();
  // With two buttons the direction has no meaning: each key moves to the other button. Pressing it
  // twice checks both directions and returns to Ok before the next key is tried.
  for (int64_t code : {KeyTab, KeyRight, KeyDown, KeyLeft, KeyUp}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(a->HandleKey(BuildEK(code)));
    EXPECT_TRUE(a->CancelButton()->Active());
    EXPECT_FALSE(a->OkButton()->Active());
    EXPECT_TRUE(a->HandleKey(BuildEK(code)));
    EXPECT_TRUE(a->OkButton()->Active());
    EXPECT_FALSE(a->CancelButton()->Active());
  }
  // Modified keys and other keys are not bound.
  for (const KeyEvent& ev : {KeyEvent(KeyTab, 0, ModShift), BuildEK(KeyBacktab),
                             KeyEvent(KeyRune, ' ', ModNone), BuildEK(KeyEsc)}) {
    // Shift+Tab is refused both as Tab with a modifier and as the separate Backtab code, so
    // neither form moves the selection.
    EXPECT_FALSE(a->HandleKey(ev));
  }
  EXPECT_TRUE(a->OkButton()->Active());
}

TEST(AlertTest, SelectionNeedsTheOtherButtonVisible) {
  auto a = ShownAlert();
  // With Cancel hidden there is nowhere to move to. The key must be reported as unhandled and Ok
  // must stay active, or the dialog would be left with no visible selection.
  a->CancelButton()->SetVisible(false);
  for (int64_t code : {KeyTab, KeyRight, KeyDown, KeyLeft, KeyUp}) {
    EXPECT_FALSE(a->HandleKey(BuildEK(code)));
  }
  EXPECT_TRUE(a->OkButton()->Active());
  EXPECT_FALSE(a->CancelButton()->Active());

  a->CancelButton()->SetVisible(true);
  // Deactivating Ok directly leaves no button active. Tab then has no selection to move from and
  // Enter has no target, so both return false and neither button is activated.
  a->OkButton()->SetActive(false);  // neither selected
  EXPECT_FALSE(a->HandleKey(BuildEK(KeyTab)));
  EXPECT_FALSE(a->HandleKey(BuildEK(KeyEnter)));
  EXPECT_FALSE(a->OkButton()->Active());
  EXPECT_FALSE(a->CancelButton()->Active());
}

TEST(AlertTest, EnterGoesToTheSelectedButton) {
  auto a = ShownAlert();
  const KeyEvent enter = BuildEK(KeyEnter);
  // The result of Enter is the pressed button's own answer, and without an action that answer is
  // false.
  EXPECT_FALSE(a->HandleKey(enter));  // no actions yet
  EXPECT_TRUE(a->Visible());
  EXPECT_TRUE(a->OkButton()->Active());

  std::vector<std::string> pressed;
  a->SetOkPressed([&] {
    pressed.push_back("ok");
    return true;
  });
  a->SetCancelPressed([&] {
    pressed.push_back("cancel");
    return false;
  });
  // The action's true is passed back as the result, and the list shows that Cancel's action did
  // not run.
  EXPECT_TRUE(a->HandleKey(enter));
  EXPECT_EQ(pressed, std::vector<std::string>{"ok"});
  a->HandleKey(BuildEK(KeyTab));
  EXPECT_FALSE(a->HandleKey(enter));  // Cancel's action answers false
  EXPECT_EQ(pressed, (std::vector<std::string>{"ok", "cancel"}));
  EXPECT_TRUE(a->Visible());  // the dialog never hides itself

  // An inactive dialog does not forward Enter, even though Cancel inside it is still the active
  // button. The unchanged count proves that its action was not reached.
  a->SetActive(false);
  EXPECT_FALSE(a->HandleKey(enter));
  EXPECT_EQ(pressed.size(), 2u);
}

TEST(AlertTest, SelectionSurvivesHidingAndShowing) {
  auto a = ShownAlert();
  // Moves the selection away from the default, so that a reset to Ok on showing the dialog again
  // would be noticed.
  a->HandleKey(BuildEK(KeyTab));
  a->SetVisible(false);
  a->SetActive(false);
  a->SetVisible(true);
  a->SetActive(true);
  EXPECT_TRUE(a->CancelButton()->Active());
  EXPECT_FALSE(a->OkButton()->Active());
  EXPECT_TRUE(a->Visible());
}

TEST(AlertTest, MinimumSizes) {
  struct Case {
    std::string message;
    int64_t minW;
    int64_t minH;
  };
  // The width is the longest line plus 4, but at least 16: 20 characters give 24, the 25-character
  // second line gives 29, and "Hello" stays at 16. The height is 5 plus one row per message line,
  // so three lines give 8 and an empty message adds none.
  const Case cases[] = {
      {"", 16, 5},
      {"Hello", 16, 6},
      {std::string(20, 'x'), 24, 6},
      {"one\na much longer second line\nthree", 29, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto a = NewAlert("dlg", kStyle);
    a->SetMessage(c.message);
    EXPECT_EQ(a->MinW(), c.minW);
    EXPECT_EQ(a->MinH(), c.minH);
  }
}

TEST(AlertTest, ResizeLaysOutTheBody) {
  auto a = NewAlert("dlg", kStyle);
  a->SetPos({2, 1});
  a->HandleResize(NewResizeEvent(30, 10));
  EXPECT_EQ(a->GetW(), 30);
  EXPECT_EQ(a->GetH(), 10);
  // The body's position is relative to the dialog, so it is (1, 1) although the dialog stands at
  // (2, 1). Its size is the dialog's less 2 each way, 28 x 8.
  EXPECT_EQ(a->Layout()->GetPos(), (Coord{1, 1}));
  EXPECT_EQ(a->Layout()->GetW(), 28);
  EXPECT_EQ(a->Layout()->GetH(), 8);
  // The two children share the height of 8 equally, so the button row starts at 4. The buttons
  // split the width of 28 the same way, which puts Ok at 14; it is 13 wide, leaving one column
  // free.
  EXPECT_EQ(a->ButtonLayout()->GetPos(), (Coord{0, 4}));
  EXPECT_EQ(a->CancelButton()->GetPos(), (Coord{0, 0}));
  EXPECT_EQ(a->OkButton()->GetPos(), (Coord{14, 0}));
  EXPECT_EQ(a->OkButton()->GetW(), 13);
  EXPECT_EQ(a->OkButton()->GetH(), 3);
}

TEST(AlertTest, DrawsTheThirtyByTenDialog) {
  Dotted t(34, 13);
  auto a = ShownAlert();
  a->SetTitle("Notice");
  a->SetMessage("Hello");
  a->SetPos({2, 1});
  a->HandleResize(NewResizeEvent(30, 10));
  a->Draw(t);

  const std::string side = "..│";
  const std::string end = "│.";
  const std::string blank(29, ' ');
  // The size gives the distance to the far corner, so a width of 30 from column 2 puts the right
  // edge at column 32, and a height of 10 from row 1 puts the bottom edge at row 11. The terminal
  // is just large enough to keep a ring of dots around the frame, which would show any stray cell.
  const std::vector<std::string> want = {
      Rep(".", 34),
      "..┌Notice" + Rep("─", 23) + "┐.",
      side + "Hello" + std::string(24, ' ') + end,
      side + blank + end,
      side + blank + end,
      side + blank + end,
      side + "╭" + Rep("─", 11) + "╮ ╭" + Rep("─", 11) + "╮  " + end,
      side + "│   Cancel  │ │     Ok    │  " + end,
      side + "╰" + Rep("─", 11) + "╯ ╰" + Rep("─", 11) + "╯  " + end,
      side + blank + end,
      side + blank + end,
      "..└" + Rep("─", 29) + "┘.",
      Rep(".", 34),
  };
  for (size_t row = 0; row < want.size(); ++row) EXPECT_EQ(t.RowText(row), want[row]) << row;

  EXPECT_EQ(t.Cell(2, 1).style, kStyle);            // frame at full intensity
  EXPECT_EQ(t.Cell(3, 2).style, kStyle);            // message
  EXPECT_EQ(t.Cell(3, 6).style, kStyle.Dim(true));  // Cancel, not selected
  EXPECT_EQ(t.Cell(17, 6).style, kStyle);           // Ok, selected
  // The body is drawn at an offset from the dialog, and its stored position must come back
  // unchanged, or a second draw would shift it.
  EXPECT_EQ(a->Layout()->GetPos(), (Coord{1, 1}));  // drawing does not move the body
}

TEST(AlertTest, InactiveDialogDimsOnlyItsFrame) {
  Dotted t(34, 13);
  auto a = ShownAlert();
  a->HandleResize(NewResizeEvent(30, 10));
  // Deactivating the dialog does not deactivate its buttons. Ok therefore keeps full intensity,
  // and Cancel is dim only because it is not selected.
  a->SetActive(false);
  a->Draw(t);
  EXPECT_EQ(t.Cell(0, 0).ch, U'┌');
  EXPECT_EQ(t.Cell(0, 0).style, kStyle.Dim(true));
  EXPECT_EQ(t.Cell(30, 10).style, kStyle.Dim(true));
  EXPECT_EQ(t.Cell(15, 5).ch, U'╭');  // Ok at body (14, 4) + (1, 1)
  EXPECT_EQ(t.Cell(15, 5).style, kStyle);
  EXPECT_EQ(t.Cell(1, 5).style, kStyle.Dim(true));
}

TEST(AlertTest, LoggerReceivesFormattedMessages) {
  auto a = NewAlert("dlg", kStyle);
  // Logging without a logger is allowed, and the message is not kept: it does not appear in the
  // list once a logger is set.
  a->Log("nobody listens %d", 1);
  std::vector<std::string> seen;
  a->SetLogger([&](const std::string& m) { seen.push_back(m); });
  a->Log("shown %s", "dialog");
  a->Log("%s %s", "one");
  EXPECT_EQ(seen, (std::vector<std::string>{"shown dialog", "one %!s(MISSING)"}));
}

}  // namespace
}  // namespace kelpo::toolkit

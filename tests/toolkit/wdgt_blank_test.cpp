// BlankWidget: fixed answers, ignored moves, sizes and keys, and nothing drawn.
#include "toolkit/wdgt_blank.h"

#include <gtest/gtest.h>

#include "platform/terminal/sim_terminal.h"

namespace kelpo::toolkit {
namespace {

// Checks a placeholder widget that takes part in a layout without drawing or reacting. It stores
// an id, a wanted size, x and y and a key map, while its real size stays 0 x 0 and its active,
// visible and focusable answers are fixed. The tests call each setter and then read back what did
// or did not change.
TEST(BlankWidgetTest, NewBlankWidgetIsEmpty) {
  auto b = NewBlankWidget("body");
  EXPECT_EQ(b->Id(), "body");
  EXPECT_TRUE(b->GetKeyMap().Keys.empty());
  EXPECT_EQ(b->GetPos(), (Coord{0, 0}));
  EXPECT_EQ(b->WantW(), 0);
  EXPECT_EQ(b->WantH(), 0);
  EXPECT_FALSE(b->Active());
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(b->Focusable());
}

TEST(BlankWidgetTest, SettersOfStateAndSizeChangeNothing) {
  auto b = NewBlankWidget("b");
  b->SetActive(true);
  b->SetVisible(false);
  b->SetFocusable(true);
  b->SetSize({5, 6});
  b->SetW(7);
  b->SetH(8);
  // A resize from a parent is ignored as well, so the widget keeps reporting 0 x 0 whatever space
  // it is given.
  b->HandleResize(NewResizeEvent(30, 40));
  EXPECT_FALSE(b->Active());
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(b->Focusable());
  EXPECT_EQ(b->GetW(), 0);
  EXPECT_EQ(b->GetH(), 0);
  EXPECT_EQ(b->MinW(), 0);
  EXPECT_EQ(b->MinH(), 0);
}

TEST(BlankWidgetTest, WantedSizeIsWhatWasSet) {
  auto b = NewBlankWidget("b");
  b->SetWantW(12);
  b->SetWantH(3);
  EXPECT_EQ(b->WantW(), 12);
  EXPECT_EQ(b->WantH(), 3);
  // The wanted size is only a request to the layout and does not feed into the actual size.
  EXPECT_EQ(b->GetW(), 0);
}

TEST(BlankWidgetTest, SetPosIsIgnoredAndDrawOffsetPaintsNothing) {
  auto b = NewBlankWidget("b");
  b->SetX(2);
  b->SetY(1);
  // SetX and SetY do store their values, so (2, 1) must survive this call.
  b->SetPos({9, 9});
  EXPECT_EQ(b->GetPos(), (Coord{2, 1}));
  EXPECT_EQ(b->GetX(), 2);
  EXPECT_EQ(b->GetY(), 1);

  SimulationTerminal term(6, 3);
  term.Clear();
  const std::string before = term.ScreenText();
  // Drawing at an offset must leave the stored position as it was, which the last check confirms.
  Coord{3, 1}.DrawOffset(*b, term);
  b->Draw(term);
  EXPECT_EQ(term.ScreenText(), before);
  EXPECT_EQ(b->GetPos(), (Coord{2, 1}));
}

TEST(BlankWidgetTest, HandleKeyIsFalseWithoutConsultingTheMap) {
  auto b = NewBlankWidget("b");
  int calls = 0;
  // The map is stored and can be read back, yet Enter never reaches its handler.
  b->SetKeyMap(NewKeyMap({NewKey(BuildEK(KeyEnter), [&](const KeyEvent&) {
    ++calls;
    return true;
  })}));
  EXPECT_EQ(b->GetKeyMap().Keys.size(), 1u);
  for (const KeyEvent& ev : {KeyEvent(KeyEnter, 0, ModNone), KeyEvent(KeyRune, U'x', ModNone),
                             KeyEvent(KeyTab, 0, ModNone), KeyEvent(KeyUp, 0, ModNone)}) {
    EXPECT_FALSE(b->HandleKey(ev));
  }
  EXPECT_EQ(calls, 0);
}

TEST(BlankWidgetTest, InitStoresTheIdOnly) {
  auto b = NewBlankWidget("first");
  b->SetX(4);
  b->Init("second", DefaultAppStyle());
  EXPECT_EQ(b->Id(), "second");
  EXPECT_EQ(b->GetX(), 4);
  EXPECT_TRUE(b->GetKeyMap().Keys.empty());
}

}  // namespace
}  // namespace kelpo::toolkit

// WidgetBase: the plain defaults every widget starts from.
#include "toolkit/widget.h"

#include <gtest/gtest.h>

#include "platform/terminal/sim_terminal.h"

namespace kelpo::toolkit {
namespace {

// Checks what a widget gets when it overrides nothing. Init supplies the id and leaves the widget
// visible, inactive and without size; the setters and a resize then change that state. Keys go
// through the widget's key map, which starts empty and so refuses them.
class Plain : public WidgetBase {};

TEST(WidgetBaseTest, InitAndTheZeroState) {
  Plain p;
  p.Init("pane", DefaultAppStyle());
  EXPECT_EQ(p.Id(), "pane");
  EXPECT_TRUE(p.Visible());
  EXPECT_FALSE(p.Active());
  EXPECT_FALSE(p.Focusable());
  EXPECT_EQ(p.GetPos(), (Coord{0, 0}));
  EXPECT_EQ(p.GetW(), 0);
  EXPECT_EQ(p.GetH(), 0);
  EXPECT_TRUE(p.GetKeyMap().Keys.empty());
  EXPECT_FALSE(p.HandleKey(KeyEvent(KeyEnter, 0, ModNone)));
}

TEST(WidgetBaseTest, AccessorsReadAndWriteTheFields) {
  Plain p;
  p.Init("p", CellStyle());
  p.SetPos({3, 4});
  EXPECT_EQ(p.GetX(), 3);
  EXPECT_EQ(p.GetY(), 4);
  p.SetX(7);
  p.SetY(8);
  EXPECT_EQ(p.GetPos(), (Coord{7, 8}));
  p.SetSize({10, 2});
  EXPECT_EQ(p.GetW(), 10);
  EXPECT_EQ(p.GetH(), 2);
  p.SetW(11);
  p.SetH(5);
  EXPECT_EQ(p.GetW(), 11);
  EXPECT_EQ(p.GetH(), 5);
  // A resize takes over the offered size in full and leaves the position alone.
  p.HandleResize(NewResizeEvent(40, 12));
  EXPECT_EQ(p.GetW(), 40);
  EXPECT_EQ(p.GetH(), 12);
  EXPECT_EQ(p.GetPos(), (Coord{7, 8}));
  p.SetActive(true);
  p.SetFocusable(true);
  p.SetVisible(false);
  EXPECT_TRUE(p.Active());
  EXPECT_TRUE(p.Focusable());
  EXPECT_FALSE(p.Visible());
}

// The widget is never activated here: the base dispatches by key map alone and leaves checks of
// the active flag to subclasses.
TEST(WidgetBaseTest, HandleKeyDispatchesThroughTheKeyMap) {
  Plain p;
  p.Init("p", CellStyle());
  int runs = 0;
  // The handler's return value becomes HandleKey's answer; an unmapped key gives false without
  // running it.
  p.SetKeyMap(NewKeyMap({NewKey(BuildEK(KeyTab), [&](const KeyEvent&) {
    ++runs;
    return true;
  })}));
  EXPECT_TRUE(p.HandleKey(KeyEvent(KeyTab, 0, ModNone)));
  EXPECT_FALSE(p.HandleKey(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(p.GetKeyMap().Keys.size(), 1u);
}

}  // namespace
}  // namespace kelpo::toolkit

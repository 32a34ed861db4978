// Top menu layout: menu toggling, key routing between bar and body, body placement,
// ticks and drawing the bar over the body.
#include "toolkit/wdgt_top_menu_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {


// A body that fills its area with '#', records what it is given and consumes the
// keys it is told to. It may cap the size it takes.
class Probe : public WidgetBase {
 public:
  // Events in arrival order. Entry i here and entry i of activeOnKey describe the same key, since
  // HandleKey appends to both.
  std::vector<KeyEvent> keys;
  // The active flag as it stood on entry to HandleKey, before the probe clears it, so a test can
  // tell activation before a key from activation after it.
  std::vector<bool> activeOnKey;
  int ticks = 0;
  // A negative cap means no cap; zero would be a real cap that leaves the probe without columns.
  int64_t capW = -1;
  int64_t capH = -1;
  bool consume = true;

  // Replaces the base's key map dispatch, so every key that reaches the body is recorded,
  // including those it refuses.
  bool HandleKey(const KeyEvent& ev) override {
    keys.push_back(ev);
    activeOnKey.push_back(active);
    active = false;  // the layout must make it active again afterwards
    return consume;
  }
  // Takes the smaller of the offer and the cap: offered 20 x 9 with caps 7 and 3 it becomes 7 x 3.
  // It leaves x and y alone, so any position a test sees was set by the layout or the test.
  void HandleResize(const ResizeEvent& ev) override {
    w = capW < 0 ? ev.width : std::min(capW, ev.width);
    h = capH < 0 ? ev.height : std::min(capH, ev.height);
  }
  void HandleTime(const TickEvent&) override { ++ticks; }
  void Draw(Terminal& t) override {
    // Fill includes both corners, hence the - 1. With a width of 0 the right corner would fall
    // left of x, so empty sizes are skipped.
    if (w > 0 && h > 0) Fill(x, y, x + w - 1, y + h - 1, U'#', CellStyle(), t);
  }
};

std::shared_ptr<Probe> NewProbe() {
  auto p = std::make_shared<Probe>();
  p->Init("probe", CellStyle());
  return p;
}

// A 20 x 6 layout with a File > Exit menu and a probe as body. The Exit callback captures this, so
// a Fixture must stay where it was built and not be copied or moved.
struct Fixture {
  TopMenuLayoutPtr layout = NewTopMenuLayout("root", DefaultAppStyle());
  std::shared_ptr<Probe> body = NewProbe();
  int exits = 0;

  Fixture() {
    MenuPtr menu = layout->Menu();
    // Built before File, which takes it as its child. The callback's comma expression counts the
    // exit first and then returns true.
    MenuItemPtr exitItem = menu->CreateMenuItem(
        "Exit", [this] { return ++exits, true; }, U'x');
    layout->AddMenuItems(menu->CreateMenuItem("File", {}, U'f', exitItem));
    layout->SetWidget(body);
    // Has to follow SetWidget: the body gets its size and position from a resize, here 20 x 5 at
    // (0, 1).
    layout->HandleResize(NewResizeEvent(20, 6));
  }

  // The application draws before every key, so the bar's entries know their state.
  bool Press(const KeyEvent& ev) {
    // A throwaway screen: only the effect of drawing on the menu's own state matters here, not the
    // cells.
    Dotted t(20, 6);
    layout->Draw(t);
    return layout->HandleKey(ev);
  }
};

TEST(TopMenuLayoutInitTest, Defaults) {
  TopMenuLayoutPtr layout = NewTopMenuLayout("home.toplayout", DefaultAppStyle());
  EXPECT_EQ(layout->Id(), "home.toplayout");
  EXPECT_TRUE(layout->Active());
  EXPECT_TRUE(layout->Visible());
  EXPECT_FALSE(layout->Focusable());
  EXPECT_EQ(layout->GetLayoutFlags(), 0);
  EXPECT_EQ(layout->MinW(), 0);
  EXPECT_EQ(layout->MinH(), 0);
  ASSERT_NE(layout->Menu(), nullptr);
  // The menu's id is derived from the layout's by appending ".mainmenu".
  EXPECT_EQ(layout->Menu()->Id(), "home.toplayout.mainmenu");
  EXPECT_FALSE(layout->Menu()->Active());
  EXPECT_EQ(layout->Menu()->Type(), MenuTypeHorizontal);
  ASSERT_NE(layout->GetWidget(), nullptr);
  EXPECT_EQ(layout->GetWidget()->Id(), "blank");
  EXPECT_EQ(layout->GetKeyMap().Keys.size(), 2u);
  // The placeholder body takes no key.
  EXPECT_FALSE(layout->HandleKey(Rune(U'a')));
}

// The layout gets a bold style, so any style passed on to the menu would show up as bold in the
// bar.
TEST(TopMenuLayoutInitTest, MenuDrawsInTheDefaultStyleNotTheLayouts) {
  TopMenuLayoutPtr layout = NewTopMenuLayout("root", DefaultAppStyle().Bold(true));
  MenuPtr menu = layout->Menu();
  layout->AddMenuItems(menu->CreateMenuItem("A", {}, 0), menu->CreateMenuItem("B", {}, 0));
  layout->HandleResize(NewResizeEvent(10, 3));
  // The bar has to be open, because a closed one would leave row 0 all dots.
  ASSERT_TRUE(layout->ToggleMenu());
  Dotted t(10, 3);
  layout->Draw(t);
  EXPECT_EQ(t.RowText(0), ".. A  B ..");
  // Column 5 is the blank before B: the labels take three columns each, A from 2 to 4 and B from 5
  // to 7.
  EXPECT_EQ(t.Cell(5, 0).style, CellStyle());
}

// Each toggle key gets a fresh fixture and is sent twice, to open and to close. Menu and body swap
// the active flag each time, and the body never sees the key. The keys go straight to HandleKey,
// as toggling needs no draw beforehand.
TEST(TopMenuLayoutKeyTest, EscAndAltSpaceToggle) {
  for (const KeyEvent& toggle : {Code(KeyEsc), Rune(U' ', ModAlt)}) {
    Fixture f;
    EXPECT_TRUE(f.layout->HandleKey(toggle));
    EXPECT_TRUE(f.layout->Menu()->Active());
    EXPECT_FALSE(f.body->Active());
    EXPECT_TRUE(f.layout->HandleKey(toggle));
    EXPECT_FALSE(f.layout->Menu()->Active());
    EXPECT_TRUE(f.body->Active());
    EXPECT_TRUE(f.body->keys.empty());
  }
}

TEST(TopMenuLayoutKeyTest, RoutingTable) {
  struct Case {
    const char* name;
    // Both the starting state and the expected final one: no key in this table may open or close
    // the menu.
    bool menuOpen;
    bool bodyConsumes;
    KeyEvent key;
    // What the layout's HandleKey returns. With the menu closed this is the body's own answer,
    // with it open the menu's.
    bool consumed;
    size_t bodyKeys;
  };
  const Case cases[] = {
      {"closed: space goes to the body", false, true, Rune(U' '), true, 1},
      {"closed: the body's refusal is the answer", false, false, Rune(U'q'), false, 1},
      {"closed: Shift+Esc is not a toggle", false, true, KeyEvent(KeyEsc, 0, ModShift), true, 1},
      {"open: space goes to the menu, not taken", true, true, Rune(U' '), false, 0},
      {"open: a key the menu leaves is lost", true, true, Rune(U'q'), false, 0},
      {"open: Right is taken by the menu", true, true, Code(KeyRight), true, 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.body->consume = c.bodyConsumes;
    if (c.menuOpen) f.layout->ToggleMenu();
    EXPECT_EQ(f.Press(c.key), c.consumed) << c.name;
    EXPECT_EQ(f.body->keys.size(), c.bodyKeys) << c.name;
    EXPECT_EQ(f.layout->Menu()->Active(), c.menuOpen) << c.name;
  }
}

// Activation surrounds the forwarding: the layout sets the flag before passing the key on and
// again after the body returns, so a body that drops it cannot stay inactive.
TEST(TopMenuLayoutKeyTest, BodyIsActiveAroundEveryKey) {
  Fixture f;
  // Changed directly on the body, without the layout being told.
  f.body->SetActive(false);
  EXPECT_TRUE(f.Press(Rune(U'a')));
  ASSERT_EQ(f.body->activeOnKey.size(), 1u);
  EXPECT_TRUE(f.body->activeOnKey[0]);
  EXPECT_TRUE(f.body->Active());  // the probe dropped it; the layout restored it
}

// Deactivation passes down to the body and also blocks the toggle keys, so Esc is refused and the
// menu stays closed.
TEST(TopMenuLayoutKeyTest, InactiveLayoutConsumesNothing) {
  Fixture f;
  f.layout->SetActive(false);
  EXPECT_FALSE(f.body->Active());
  EXPECT_FALSE(f.Press(Code(KeyEsc)));
  EXPECT_FALSE(f.Press(Rune(U'a')));
  EXPECT_FALSE(f.layout->Menu()->Active());
  EXPECT_TRUE(f.body->keys.empty());
}

// SetActive reaches the body but not the menu. After reactivation both are active at once, unlike
// after ToggleMenu, which leaves just one of them active.
TEST(TopMenuLayoutKeyTest, SetActiveLeavesAnOpenMenuOpen) {
  Fixture f;
  f.layout->ToggleMenu();
  f.layout->SetActive(false);
  EXPECT_TRUE(f.layout->Menu()->Active());
  EXPECT_FALSE(f.body->Active());
  f.layout->SetActive(true);
  EXPECT_TRUE(f.body->Active());
  EXPECT_TRUE(f.layout->Menu()->Active());
}

// Enter makes the menu run Exit and close itself, which does not go through the layout's toggle,
// so nothing reactivates the body at that moment. The next key finds the menu closed, goes to the
// body and activates it on the way.
TEST(TopMenuLayoutKeyTest, MenuClosingItselfLeavesBodyInactiveUntilNextKey) {
  Fixture f;
  EXPECT_TRUE(f.Press(Code(KeyEsc)));
  EXPECT_TRUE(f.Press(Code(KeyEnter)));  // File > Exit
  EXPECT_EQ(f.exits, 1);
  EXPECT_FALSE(f.layout->Menu()->Active());
  EXPECT_FALSE(f.body->Active());
  EXPECT_TRUE(f.Press(Rune(U'a')));
  EXPECT_TRUE(f.body->activeOnKey.back());
  EXPECT_TRUE(f.body->Active());
}

// A null body is allowed: keys nobody can take are refused, while the menu still opens and closes.
TEST(TopMenuLayoutKeyTest, WithoutBody) {
  Fixture f;
  f.layout->SetWidget(nullptr);
  EXPECT_FALSE(f.Press(Rune(U'a')));
  EXPECT_TRUE(f.Press(Code(KeyEsc)));
  EXPECT_TRUE(f.layout->Menu()->Active());
  // These three calls would each reach the body; with none set they just have to return. SetActive
  // leaves the open menu open, so the following Esc closes it.
  f.layout->HandleResize(NewResizeEvent(10, 4));
  f.layout->HandleTime(NewTickEvent());
  f.layout->SetActive(true);
  EXPECT_TRUE(f.Press(Code(KeyEsc)));
  EXPECT_FALSE(f.layout->Menu()->Active());
}

TEST(TopMenuLayoutKeyTest, CloseMenuAndItemShortcuts) {
  Fixture f;
  // Closing a closed menu must do nothing; a plain toggle would open it here.
  f.layout->CloseMenu();
  EXPECT_FALSE(f.layout->Menu()->Active());
  f.layout->ToggleMenu();
  f.layout->CloseMenu();
  EXPECT_FALSE(f.layout->Menu()->Active());
  // CloseMenu hands activity back to the body at once, unlike a menu that closes itself after
  // running an item.
  EXPECT_TRUE(f.body->Active());

  // Item ids are "menuitem-" plus the label, and the lookup also finds nested items such as Exit.
  ASSERT_NE(f.layout->FindItem("menuitem-Exit"), nullptr);
  f.layout->SetItemDisabled("menuitem-Exit", true);
  EXPECT_TRUE(f.layout->FindItem("menuitem-Exit")->IsDisabled());
  f.layout->SetItemVisible("menuitem-File", false);
  EXPECT_FALSE(f.layout->FindItem("menuitem-File")->Visible());
  // An unknown id is ignored.
  f.layout->SetItemDisabled("no-such-item", true);

  std::vector<std::string> logged;
  // Without a logger the message is discarded rather than queued, so setting one later yields just
  // "kept".
  f.layout->Log("dropped");
  f.layout->SetLogger([&](const std::string& m) { logged.push_back(m); });
  f.layout->Log("kept");
  EXPECT_EQ(logged, std::vector<std::string>{"kept"});
}

TEST(TopMenuLayoutResizeTest, BarOnTopBodyBelow) {
  TopMenuLayoutPtr layout = NewTopMenuLayout("root", DefaultAppStyle());
  MenuPtr menu = layout->Menu();
  MenuItemPtr file = menu->CreateMenuItem("File", {}, U'f', menu->CreateMenuItem("Exit", {}, 0));
  layout->AddMenuItems(file);
  auto body = NewProbe();
  layout->SetWidget(body);
  layout->HandleResize(NewResizeEvent(80, 24));
  EXPECT_EQ(layout->GetW(), 80);
  EXPECT_EQ(layout->GetH(), 24);
  EXPECT_EQ(menu->GetPos(), (Coord{0, 0}));
  EXPECT_EQ(menu->GetW(), 80);
  EXPECT_EQ(menu->GetH(), 1);
  EXPECT_EQ(body->GetPos(), (Coord{0, 1}));
  EXPECT_EQ(body->GetW(), 80);
  EXPECT_EQ(body->GetH(), 23);
  EXPECT_EQ(file->GetW(), 0);  // the bar's entries are not resized
}

// Right and bottom subtract the body from the full layout: 20 - 7 = 13 and 10 - 3 = 7. Centring
// halves each size separately with integer division: 20 / 2 - 7 / 2 = 7, where (20 - 7) / 2 would
// give 6. Top placement starts at row 1, below the bar.
TEST(TopMenuLayoutResizeTest, BodyPlacementByFlags) {
  struct Case {
    LayoutFlag flags;
    Coord pos;
  };
  // A 7 x 3 body in a 20 x 10 layout.
  const Case cases[] = {
      {0, {0, 1}},
      {AlignHLeft | AlignVTop, {0, 1}},
      {AlignHRight, {13, 1}},
      {AlignHCenter, {7, 1}},  // 10 - 3
      {AlignVBottom, {0, 7}},
      {AlignVCenter, {0, 4}},  // 5 - 1
      {AlignHCenter | AlignVCenter, {7, 4}},
      {AlignHRight | AlignVBottom, {13, 7}},
  };
  for (const auto& c : cases) {
    TopMenuLayoutPtr layout = NewTopMenuLayout("root", CellStyle());
    auto body = NewProbe();
    // The caps keep the body smaller than its room; a body filling the width and height would
    // leave nothing to align.
    body->capW = 7;
    body->capH = 3;
    layout->SetWidget(body);
    layout->AddLayoutFlag(c.flags);
    layout->HandleResize(NewResizeEvent(20, 10));
    EXPECT_EQ(body->GetPos(), c.pos) << "flags " << int64_t{c.flags};
  }
}

// Removal clears just the given bits, so the horizontal flag set in the same call survives.
TEST(TopMenuLayoutResizeTest, FlagsCanBeRemoved) {
  TopMenuLayoutPtr layout = NewTopMenuLayout("root", CellStyle());
  layout->AddLayoutFlag(AlignHRight | AlignVBottom);
  layout->RemoveLayoutFlag(AlignVBottom);
  EXPECT_EQ(layout->GetLayoutFlags(), AlignHRight);
}

// SetWidget touches neither the geometry nor the active flag of the new body. The resize then
// places it: 30 x 8 less the bar's row gives 30 x 7 at (0, 1).
TEST(TopMenuLayoutResizeTest, BodySetLaterWaitsForNextResize) {
  Fixture f;
  auto later = NewProbe();
  later->SetPos({3, 3});
  later->SetSize({2, 2});
  f.layout->SetWidget(later);
  EXPECT_EQ(later->GetPos(), (Coord{3, 3}));
  EXPECT_EQ(later->GetW(), 2);
  EXPECT_FALSE(later->Active());
  f.layout->HandleResize(NewResizeEvent(30, 8));
  EXPECT_EQ(later->GetPos(), (Coord{0, 1}));
  EXPECT_EQ(later->GetW(), 30);
  EXPECT_EQ(later->GetH(), 7);
}

// Taking the bar's row from a height of 0 would give -1; the body must get 0 instead, with the
// width unaffected.
TEST(TopMenuLayoutResizeTest, ZeroHeightGivesBodyNoRows) {
  Fixture f;
  f.layout->HandleResize(NewResizeEvent(20, 0));
  EXPECT_EQ(f.body->GetH(), 0);
  EXPECT_EQ(f.body->GetW(), 20);
}

TEST(TopMenuLayoutTimeTest, TicksReachTheBody) {
  Fixture f;
  f.layout->HandleTime(NewTickEvent());
  f.layout->HandleTime(NewTickEvent());
  EXPECT_EQ(f.body->ticks, 2);
}

TEST(TopMenuLayoutDrawTest, MenuIsDrawnOverTheBody) {
  Fixture f;
  // Narrower than the 20-column layout, so the body's rows are cut at the screen's edge.
  Dotted closed(14, 6);
  f.layout->Draw(closed);
  EXPECT_EQ(closed.RowText(0), "..............");  // a closed bar without label draws nothing
  EXPECT_EQ(closed.RowText(1), "##############");

  // The open submenu covers columns 1 to 10 of rows 1 to 3; the body shows around it and again
  // from row 4.
  f.layout->ToggleMenu();
  Dotted open(14, 6);
  f.layout->Draw(open);
  EXPECT_EQ(open.RowText(0), "..╭File╮......");
  EXPECT_EQ(open.RowText(1), "#╭╯    ╰──╮###");
  EXPECT_EQ(open.RowText(2), "#│  Exit  │###");
  EXPECT_EQ(open.RowText(3), "#╰────────╯###");
  EXPECT_EQ(open.RowText(4), "##############");
}

// Child positions are relative to the layout: the body at (0, 1) appears at (2, 2) when the layout
// sits at (2, 1). Draw shifts the children only for its duration; without restoring them they
// would drift further with each draw.
TEST(TopMenuLayoutDrawTest, DrawsAtItsOwnPositionAndRestoresChildren) {
  Fixture f;
  f.layout->HandleResize(NewResizeEvent(6, 3));
  f.layout->SetPos({2, 1});
  f.layout->ToggleMenu();
  Dotted t(10, 5);
  f.layout->Draw(t);
  EXPECT_EQ(t.RowText(0), "..........");
  // The layout ends at column 7, but the menu runs on to the screen's edge at column 9.
  EXPECT_EQ(t.RowText(1), "....╭File╮");
  EXPECT_EQ(t.RowText(2), "..#╭╯    ╰");
  EXPECT_EQ(t.RowText(3), "..#│  Exit");
  EXPECT_EQ(f.body->GetPos(), (Coord{0, 1}));
  EXPECT_EQ(f.layout->Menu()->GetPos(), (Coord{0, 0}));

  // The menu is still open here, so hiding the layout must suppress it along with the body.
  f.layout->SetVisible(false);
  Dotted hidden(10, 5);
  f.layout->Draw(hidden);
  EXPECT_EQ(hidden.RowText(2), "..........");
}

}  // namespace
}  // namespace kelpo::toolkit

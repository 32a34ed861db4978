// Menu items: selection moves, hot keys, pressing, sizes and the three drawings.
#include "toolkit/wdgt_menu_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Drives single menu items and small trees of them with key events, and draws them onto a screen
// filled with dots. A tree is assembled first and its root activated afterwards, which also
// selects the sub-item under the cursor; an inactive root refuses keys. Key tests look at the
// return value, the cursor and counters bumped by the press actions. Drawing tests compare row
// text and cell styles, so a dot in an expected row is a cell the item left untouched.
const CellStyle kStyle = DefaultAppStyle();
const CellStyle kRev = kStyle.Reverse(true);
const CellStyle kUnder = kStyle.Underline(true);
const CellStyle kRevUnder = kRev.Underline(true);


// The defaults give a leaf that cannot be pressed: hot key 0 matches no character, and with an
// empty action Enter is refused. The id comes from the label, so items with equal labels share an
// id.
MenuItemPtr Item(const std::string& label, char32_t hotKey = 0, PressAction action = {}) {
  MenuItemPtr item = NewMenuItem("menuitem-" + label, kStyle);
  item->SetLabel(label);
  item->SetHotKey(hotKey);
  item->SetOnPressed(std::move(action));
  return item;
}

// Sub-item states for a move case: 'n' normal, 'd' disabled, 'i' invisible.
MenuItemPtr Parent(const std::string& states) {
  MenuItemPtr parent = Item("Parent");
  for (size_t i = 0; i < states.size(); ++i) {
    MenuItemPtr sub = Item("S" + std::to_string(i));
    sub->SetDisabled(states[i] == 'd');
    // A letter other than 'd' or 'i' yields a normal sub-item. Labels are numbered by position, so
    // cursor 2 means S2.
    sub->SetVisible(states[i] != 'i');
    parent->AddItems(sub);
  }
  parent->SetActive(true);
  return parent;
}

// Keeps the cursor after each press, so a wrong stop on the way shows up too. Each key must be
// consumed, even one that leaves the cursor where it was.
std::vector<int64_t> Walk(MenuItemPtr& item, int64_t key, int steps) {
  std::vector<int64_t> seen;
  for (int i = 0; i < steps; ++i) {
    EXPECT_TRUE(item->HandleKey(Code(key)));
    seen.push_back(item->Cursor());
  }
  return seen;
}

TEST(MenuItemMoveTest, StepsSkipDisabledAndInvisibleAndWrap) {
  struct Case {
    std::string states;
    int64_t key;
    std::vector<int64_t> cursors;
  };
  // Down on "ndn" passes the disabled 1 and stops at 2, wraps to 0, then reaches 2 again. In "ndi"
  // no other sub-item can be selected, so the search comes round to 0 and the key still counts as
  // consumed.
  const Case cases[] = {
      {"n", KeyDown, {0, 0}},   {"n", KeyUp, {0, 0}},     {"ndn", KeyDown, {2, 0, 2}},
      {"ndn", KeyUp, {2, 0}},   {"nin", KeyDown, {2, 0}}, {"nnn", KeyUp, {2, 1, 0}},
      {"ndi", KeyDown, {0, 0}}, {"ndi", KeyUp, {0}},      {"nddn", KeyDown, {3, 0}},
  };
  for (const auto& c : cases) {
    MenuItemPtr parent = Parent(c.states);
    EXPECT_EQ(Walk(parent, c.key, static_cast<int>(c.cursors.size())), c.cursors)
        << c.states << " key " << c.key;
  }
}

TEST(MenuItemMoveTest, SelectionFollowsCursor) {
  MenuItemPtr parent = Parent("nnn");
  const auto& subs = parent->GetItems();
  EXPECT_TRUE(subs[0]->Active());
  EXPECT_TRUE(subs[0]->Expanded());
  parent->HandleKey(Code(KeyDown));
  EXPECT_FALSE(subs[0]->Active());
  EXPECT_FALSE(subs[0]->Expanded());
  EXPECT_TRUE(subs[1]->Active());
  EXPECT_TRUE(subs[1]->Expanded());
  EXPECT_FALSE(subs[2]->Active());
}

TEST(MenuItemMoveTest, NoSubItemsLeavesArrowsUnconsumed) {
  MenuItemPtr leaf = Item("Leaf");
  leaf->SetActive(true);
  EXPECT_FALSE(leaf->HandleKey(Code(KeyDown)));
  EXPECT_FALSE(leaf->HandleKey(Code(KeyUp)));
  EXPECT_FALSE(leaf->HandleKey(Code(KeyLeft)));
}

TEST(MenuItemMoveTest, ArrowsWithModifiersAreNotBound) {
  MenuItemPtr parent = Parent("nn");
  EXPECT_FALSE(parent->HandleKey(KeyEvent(KeyDown, 0, ModShift)));
  EXPECT_EQ(parent->Cursor(), 0);
}

TEST(MenuItemMoveTest, ManualExpandKeepsExpandedOnSelection) {
  MenuItemPtr item = Item("A");
  item->SetManualExpand(true);
  // Selection normally opens an item and deselection closes it. With manual expansion the two
  // states are independent: the item is selected but closed here, and deselected but open at the
  // end.
  item->SetActive(true);
  EXPECT_TRUE(item->Active());
  EXPECT_FALSE(item->Expanded());
  item->Expand(true);
  item->SetActive(false);
  EXPECT_TRUE(item->Expanded());
}

TEST(MenuItemKeyTest, InactiveItemConsumesNothing) {
  int pressed = 0;
  MenuItemPtr item = Item("Exit", U'x', [&] { return ++pressed, true; });
  for (const KeyEvent& ev : {Rune(U'x'), Code(KeyEnter), Code(KeyDown)}) {
    EXPECT_FALSE(item->HandleKey(ev));
  }
  EXPECT_EQ(pressed, 0);
}

TEST(MenuItemKeyTest, SubItemHotKeySelectsThenPressesOnce) {
  int a = 0;
  int b = 0;
  MenuItemPtr parent = Item("Parent");
  parent->AddItems(Item("Alpha", U'a', [&] { return ++a, true; }),
                   Item("Beta", U'b', [&] { return ++b, true; }));
  parent->SetActive(true);

  // The first b finds Beta unselected and moves the cursor there without running its action. The
  // second, in upper case, finds Beta already selected and presses it, so matching ignores case
  // and Alpha's counter stays at 0.
  EXPECT_TRUE(parent->HandleKey(Rune(U'b')));
  EXPECT_EQ(parent->Cursor(), 1);
  EXPECT_EQ(b, 0);
  EXPECT_TRUE(parent->GetItems()[1]->Active());

  EXPECT_TRUE(parent->HandleKey(Rune(U'B')));
  EXPECT_EQ(b, 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(parent->Cursor(), 1);
}

TEST(MenuItemKeyTest, OwnHotKeyPressesLikeEnter) {
  // With an action of its own: the action, whatever the sub-items.
  int own = 0;
  int sub = 0;
  MenuItemPtr withAction = Item("File", U'f', [&] { return ++own, true; });
  withAction->AddItems(Item("Exit", U'x', [&] { return ++sub, true; }));
  withAction->SetActive(true);
  EXPECT_TRUE(withAction->HandleKey(Rune(U'F')));
  EXPECT_EQ(own, 1);
  EXPECT_EQ(sub, 0);

  // Without one: the Enter goes to the selected sub-item.
  MenuItemPtr plain = Item("File", U'f');
  plain->AddItems(Item("Exit", U'x', [&] { return ++sub, true; }));
  plain->SetActive(true);
  // The counter is shared with the first half, where it had to stay 0. Now the hot key and the
  // Enter each pass through File to Exit, taking it to 1 and then 2.
  EXPECT_TRUE(plain->HandleKey(Rune(U'f')));
  EXPECT_EQ(sub, 1);
  EXPECT_TRUE(plain->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(sub, 2);
}

TEST(MenuItemKeyTest, HotKeyIgnoresKeyCodeAndModifiers) {
  int pressed = 0;
  MenuItemPtr item = Item("Exit", U'x', [&] { return ++pressed, true; });
  item->SetActive(true);
  EXPECT_TRUE(item->HandleKey(KeyEvent(KeyRune, U'x', ModAlt)));
  EXPECT_TRUE(item->HandleKey(Rune(U'X')));
  EXPECT_FALSE(item->HandleKey(Rune(U'y')));
  EXPECT_EQ(pressed, 2);
}

TEST(MenuItemKeyTest, PressReturnsWhatTheActionReturns) {
  int calls = 0;
  // The comma expression counts the call and then yields false, which separates an action that
  // refused from one that was not run: the key is unconsumed although calls is 1.
  MenuItemPtr refusing = Item("No", 0, [&] { return ++calls, false; });
  refusing->SetActive(true);
  EXPECT_FALSE(refusing->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(calls, 1);

  MenuItemPtr bare = Item("Bare");
  bare->SetActive(true);
  EXPECT_FALSE(bare->HandleKey(Code(KeyEnter)));
}

TEST(MenuItemKeyTest, HotKeyZeroNeverMatches) {
  int pressed = 0;
  MenuItemPtr parent = Item("Parent");
  parent->AddItems(Item("A", 0, [&] { return ++pressed, true; }), Item("B"));
  parent->SetActive(true);
  // Arrow events carry character 0: the binding moves, no hot key fires.
  EXPECT_TRUE(parent->HandleKey(Code(KeyDown)));
  EXPECT_EQ(parent->Cursor(), 1);
  EXPECT_FALSE(parent->HandleKey(KeyEvent(KeyRune, 0, ModNone)));
  EXPECT_EQ(pressed, 0);
}

TEST(MenuItemKeyTest, NestedSubItemsOpenAndPress) {
  int deep = 0;
  MenuItemPtr inner = Item("Inner", U'i');
  inner->AddItems(Item("Deep", U'd', [&] { return ++deep, true; }));
  MenuItemPtr outer = Item("Outer");
  outer->AddItems(Item("First"), inner);
  outer->SetActive(true);

  // Selecting Inner also activates it, and with it Deep, the sub-item under its cursor. Without
  // that the single Enter below could not travel down both levels.
  EXPECT_TRUE(outer->HandleKey(Rune(U'i')));  // selects Inner
  EXPECT_TRUE(inner->Expanded());
  EXPECT_FALSE(outer->HandleKey(Rune(U'd')));     // only hot keys of direct sub-items
  EXPECT_TRUE(outer->HandleKey(Code(KeyEnter)));  // Outer -> Inner -> Deep
  EXPECT_EQ(deep, 1);
}

TEST(MenuItemDisabledTest, DisabledItemIsNeverPressed) {
  int pressed = 0;
  MenuItemPtr parent = Item("Parent");
  MenuItemPtr off = Item("Off", U'o', [&] { return ++pressed, true; });
  off->SetDisabled(true);
  parent->AddItems(off);
  parent->SetActive(true);
  // Being selected and being pressable are separate: activation takes the sub-item at cursor 0
  // even if it is disabled. Enter through the parent, the hot key and Enter sent directly are then
  // each refused. Once enabled, the item needs no new selection to be pressed.
  EXPECT_TRUE(off->Active());
  EXPECT_FALSE(parent->HandleKey(Code(KeyEnter)));
  EXPECT_FALSE(parent->HandleKey(Rune(U'o')));
  EXPECT_FALSE(off->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(pressed, 0);
  EXPECT_FALSE(off->Focusable());
  off->SetDisabled(false);
  EXPECT_TRUE(off->Focusable());
  EXPECT_TRUE(parent->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(pressed, 1);
}

TEST(MenuItemSizeTest, WantedSizes) {
  MenuItemPtr file = Item("File");
  file->AddItems(Item("Exit"));
  // An item starts from its label plus 4 columns and one row, and sub-items add their wanted
  // heights. File gives 4 + 4 = 8; Exit also wants 8, which is not more, so the width stays 8.
  EXPECT_EQ(file->WantW(), 8);
  EXPECT_EQ(file->WantH(), 2);

  MenuItemPtr settings = Item("Settings");
  settings->AddItems(Item("Toggle Vim Mode"));
  // Settings alone gives 8 + 4 = 12. Toggle Vim Mode wants 15 + 4 = 19, which is more, so the
  // width becomes 19 + 2 = 21.
  EXPECT_EQ(settings->WantW(), 21);

  MenuItemPtr leaf = Item("Leaf");
  EXPECT_EQ(leaf->WantW(), 8);
  EXPECT_EQ(leaf->WantH(), 1);

  MenuItemPtr mid = Item("M");
  mid->AddItems(Item("a"), Item("b"));
  MenuItemPtr top = Item("T");
  top->AddItems(mid);
  EXPECT_EQ(mid->WantH(), 3);
  EXPECT_EQ(top->WantH(), 4);

  // The running value only grows past sub-items that want more, by their want + 2.
  MenuItemPtr grow = Item("ab");
  grow->AddItems(Item("abcd"), Item("a"), Item("abcdefgh"));
  EXPECT_EQ(grow->WantW(), 14);  // 6, then 8 + 2 = 10, then 12 + 2 = 14
}

TEST(MenuItemSizeTest, MinSizesAreTheCurrentSize) {
  MenuItemPtr item = Item("Exit");
  EXPECT_EQ(item->MinW(), 0);
  // Six is less than the 8 columns the label would want, which shows that the minimum follows the
  // assigned size and not the text.
  item->HandleResize(NewResizeEvent(6, 1));
  EXPECT_EQ(item->MinW(), 6);
  EXPECT_EQ(item->MinH(), 1);
  EXPECT_EQ(item->GetH(), 1);
}

TEST(MenuItemDrawTest, ClosedEntryUnderlinesFirstHotKeyMatch) {
  Dotted t(10, 1);
  MenuItemPtr item = Item("axAx", U'X');
  item->SetPos({1, 0});
  item->Draw(t);
  EXPECT_EQ(t.RowText(0), ". axAx ...");
  // Index 0 is the blank before the label. Hot key X matches the small x at label index 1, so
  // expected[2] is underlined, while the second x, expected[4], stays plain.
  const CellStyle expected[] = {kStyle, kStyle, kUnder, kStyle, kStyle, kStyle};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.Cell(1 + i, 0).style, expected[i]) << i;
}

TEST(MenuItemDrawTest, HotKeyZeroMarksNothing) {
  Dotted t(6, 1);
  MenuItemPtr item = Item("ab");
  item->Draw(t);
  EXPECT_EQ(t.RowText(0), " ab ..");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Cell(i, 0).style, kStyle);
}

TEST(MenuItemDrawTest, HighlightedLeafReversesOnlyTheLabel) {
  Dotted t(8, 1);
  MenuItemPtr item = Item("Exit", U'x');
  item->SetActive(true);
  item->SetPos({2, 0});
  item->Draw(t);
  EXPECT_EQ(t.RowText(0), ".. Exit ");
  const CellStyle expected[] = {kStyle, kRev, kRevUnder, kRev, kRev, kStyle};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.Cell(2 + i, 0).style, expected[i]) << i;
}

TEST(MenuItemDrawTest, DisabledEntryIsDimAndItalic) {
  Dotted t(6, 1);
  MenuItemPtr item = NewMenuItem("off", kStyle.Dim(true));
  item->SetLabel("Off");
  item->SetHotKey(U'o');
  item->SetDisabled(true);
  item->Draw(t);
  const CellStyle entry = kStyle.Dim(true).Italic(true);
  EXPECT_EQ(t.RowText(0), " Off .");
  EXPECT_EQ(t.Cell(0, 0).style, entry);
  // The hot key stays marked on a disabled entry, although it cannot press it.
  EXPECT_EQ(t.Cell(1, 0).style, entry.Underline(true));
  EXPECT_EQ(t.Cell(2, 0).style, entry);

  // Enabled again, inherited dim and italic are taken off the entry style.
  item->SetDisabled(false);
  item->Draw(t);
  EXPECT_EQ(t.Cell(2, 0).style, kStyle);
}

TEST(MenuItemDrawTest, InvisibleItemDrawsNothing) {
  Dotted t(6, 1);
  MenuItemPtr item = Item("ab");
  item->SetVisible(false);
  item->Draw(t);
  EXPECT_EQ(t.RowText(0), "......");
}

TEST(MenuItemDrawTest, FileDropDownGeometry) {
  Dotted t(12, 5);
  MenuItemPtr file = Item("File", U'f');
  file->AddItems(Item("Exit", U'x'));
  file->SetActive(true);
  file->SetPos({2, 0});
  file->Draw(t);

  // File sits at (2,0) and wants 8 x 2, so the box spans columns 2 - 1 = 1 to 2 + 8 = 10 and rows
  // 1 to 1 + 2 = 3. Its upper edge is left open below the label, so entry and box form one
  // outline.
  EXPECT_EQ(t.RowText(0), "..╭File╮....");
  EXPECT_EQ(t.RowText(1), ".╭╯    ╰──╮.");
  EXPECT_EQ(t.RowText(2), ".│  Exit  │.");
  EXPECT_EQ(t.RowText(3), ".╰────────╯.");
  EXPECT_EQ(t.RowText(4), "............");

  // Row 0: corners in the entry style, label reversed, hot key also underlined.
  EXPECT_EQ(t.Cell(2, 0).style, kStyle);
  EXPECT_EQ(t.Cell(3, 0).style, kRevUnder);
  for (int c = 4; c <= 6; ++c) EXPECT_EQ(t.Cell(c, 0).style, kRev) << c;
  EXPECT_EQ(t.Cell(7, 0).style, kStyle);
  // Box and connector in the plain style.
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(t.Cell(c, 1).style, kStyle) << c;
  EXPECT_EQ(t.Cell(1, 2).style, kStyle);
  EXPECT_EQ(t.Cell(2, 2).style, kStyle);
  // The selected sub-item is highlighted, its hot key x underlined.
  EXPECT_EQ(t.Cell(3, 2).style, kStyle);
  EXPECT_EQ(t.Cell(4, 2).style, kRev);
  EXPECT_EQ(t.Cell(5, 2).style, kRevUnder);
  EXPECT_EQ(t.Cell(8, 2).style, kStyle);
  // One column right of the parent and two rows below it: (2 + 1, 0 + 2).
  EXPECT_EQ(file->GetItems()[0]->GetPos(), (Coord{3, 2}));
}

TEST(MenuItemDrawTest, DropDownRowsForInvisibleAndNestedSubItems) {
  Dotted t(14, 8);
  MenuItemPtr inner = Item("In");
  inner->AddItems(Item("Z"));
  MenuItemPtr hidden = Item("Hid");
  hidden->SetVisible(false);
  MenuItemPtr top = Item("Top");
  // An invisible sub-item still counts towards the size. The height is 1 for Top, 1 each for Hid
  // and B, and 2 for In, 5 in all. The width stays at 3 + 4 = 7, since the sub-items want 7, 5 and
  // 6.
  top->AddItems(hidden, Item("B"), inner);
  top->SetActive(true);
  top->HandleKey(Code(KeyDown));  // skips the invisible one, lands on B
  top->HandleKey(Code(KeyDown));  // In, which opens its own drop-down
  top->SetPos({1, 0});
  top->Draw(t);

  // Top wants 7 x 5: box from (0,1) to (8,6); its rows 2, 3 and 4 hold Hid (blank), B, In.
  EXPECT_EQ(t.RowText(0), ".╭Top╮........");
  EXPECT_EQ(t.RowText(1), "╭╯   ╰──╮.....");
  EXPECT_EQ(t.RowText(2), "│       │.....");
  EXPECT_EQ(t.RowText(3), "│  B    │.....");
  EXPECT_EQ(t.RowText(4), "│ ╭In╮  │.....");
  // In's own box, from (1,5) to (8,7), is drawn over Top's lower edge.
  EXPECT_EQ(t.RowText(5), "│╭╯  ╰──╮.....");
  EXPECT_EQ(t.RowText(6), "╰│  Z   │.....");
  EXPECT_EQ(t.RowText(7), ".╰──────╯.....");
}

TEST(MenuItemDrawTest, CursorSurvivesClosing) {
  MenuItemPtr parent = Parent("nnn");
  parent->HandleKey(Code(KeyDown));
  // Closing collapses the drop-down but leaves the cursor at 1, so reopening selects sub-item 1
  // again. A menu closed by an entry's press goes back to entry 0 instead.
  parent->SetActive(false);
  EXPECT_FALSE(parent->Expanded());
  parent->SetActive(true);
  EXPECT_EQ(parent->Cursor(), 1);
  EXPECT_TRUE(parent->GetItems()[1]->Active());
}

}  // namespace
}  // namespace kelpo::toolkit

// Menus: the item factory, moves, key routing, sizes, resizing and both drawings.
#include "toolkit/wdgt_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Tests the menu that holds the items, largely through a two-entry bar. A key goes to the selected
// entry first; what that entry leaves alone falls to the menu's own arrow moves, its hot-key
// search and its own action. The menu moves just its cursor, and the next draw passes the
// selection on to the entries, so key tests draw before sending a key that an entry should
// receive. Enter on an entry that accepts it closes the menu and returns the cursor to 0, while a
// hot key handled by the selected entry leaves it open.
const CellStyle kPlain = CellStyle();
const CellStyle kRev = kPlain.Reverse(true);
const CellStyle kUnder = kPlain.Underline(true);
const CellStyle kRevUnder = kRev.Underline(true);


// The application's bar: File > Exit, Settings > Toggle Vim Mode.
struct AppBar {
  MenuPtr menu = NewMenu("bar", kPlain);
  int exits = 0;
  int toggles = 0;
  MenuItemPtr file;
  MenuItemPtr settings;

  // The press actions capture this, so a copied bar would go on counting into the original object.
  // The tests keep each bar as a local and use it in place. File and Settings get no action, which
  // makes a press on them go to their sub-item.
  AppBar() {
    MenuItemPtr exitItem = menu->CreateMenuItem(
        "Exit", [this] { return ++exits, true; }, U'x');
    file = menu->CreateMenuItem("File", {}, U'f', exitItem);
    MenuItemPtr toggle = menu->CreateMenuItem(
        "Toggle Vim Mode", [this] { return ++toggles, true; }, U'v');
    settings = menu->CreateMenuItem("Settings", {}, U's', toggle);
    menu->AddItems(file, settings);
  }

  // Keys are given as the application loop does: the menu is drawn before each one.
  bool Press(const KeyEvent& ev) {
    // The screen is thrown away; what counts is that drawing activates the entry at the cursor.
    // Without it, a key sent after a move would still go to the entry selected before.
    Dotted t(40, 6);
    menu->Draw(t);
    return menu->HandleKey(ev);
  }
};

TEST(MenuFactoryTest, CreateMenuItemBuildsButDoesNotAdd) {
  MenuPtr menu = NewMenu("m", DefaultAppStyle());
  int pressed = 0;
  MenuItemPtr sub1 = menu->CreateMenuItem("One", {}, 0);
  MenuItemPtr sub2 = menu->CreateMenuItem("Two", {}, 0);
  MenuItemPtr item = menu->CreateMenuItem(
      "Top", [&] { return ++pressed, true; }, U't', sub1, sub2);
  EXPECT_TRUE(menu->GetItems().empty());
  EXPECT_EQ(item->Id(), "menuitem-Top");
  EXPECT_EQ(item->Label(), "Top");
  EXPECT_EQ(item->GetHotKey(), U't');
  EXPECT_EQ(item->GetMenuType(), MenuTypeVertical);
  ASSERT_EQ(item->GetItems().size(), 2u);
  EXPECT_EQ(item->GetItems()[0], sub1);
  EXPECT_EQ(item->GetItems()[1], sub2);
  // Adding sub-items already selects the one at cursor 0, before Top itself is active.
  EXPECT_TRUE(sub1->Active());
  EXPECT_FALSE(sub2->Active());
  item->SetActive(true);
  EXPECT_TRUE(item->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(pressed, 1);

  // Items are made in the default style, not the menu's.
  Dotted t(6, 1);
  sub2->Draw(t);
  EXPECT_EQ(t.Cell(1, 0).style, kPlain);
}

TEST(MenuFactoryTest, AddItemsSetsWidthToWidestAdded) {
  MenuPtr menu = NewMenu("m", kPlain);
  EXPECT_EQ(menu->GetW(), 0);
  AppBar bar;
  menu->AddItems(bar.file, bar.settings);
  // The width comes from the items of that one call: the larger of 8 and 21, then 6 for ab, then 0
  // for a call without items. The items added earlier stay in the menu throughout.
  EXPECT_EQ(menu->GetW(), 21);
  menu->AddItems(menu->CreateMenuItem("ab", {}, 0));
  EXPECT_EQ(menu->GetW(), 6);
  menu->AddItems();
  EXPECT_EQ(menu->GetW(), 0);
  EXPECT_EQ(menu->GetItems().size(), 3u);
}

TEST(MenuSizeTest, ApplicationBar) {
  AppBar bar;
  // The minimum lays the labels side by side, 4 + 8 = 12, whereas the wanted width is that of the
  // widest single entry, Settings with 21. A label on the bar adds its 4 letters, 12 + 4 = 16, but
  // no row.
  EXPECT_EQ(bar.menu->MinW(), 12);
  EXPECT_EQ(bar.menu->MinH(), 1);
  EXPECT_EQ(bar.menu->WantW(), 21);
  EXPECT_EQ(bar.menu->WantH(), 1);
  bar.menu->SetLabel("Main");
  EXPECT_EQ(bar.menu->MinW(), 16);
  EXPECT_EQ(bar.menu->MinH(), 1);
}

TEST(MenuSizeTest, VerticalWithLabel) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetType(MenuTypeVertical);
  menu->SetLabel("A long label");
  menu->AddItems(menu->CreateMenuItem("a", {}, 0), menu->CreateMenuItem("bcd", {}, 0),
                 menu->CreateMenuItem("e", {}, 0));
  // A column stacks its entries and gives the label a row of its own: 3 + 1 = 4. Widths are a
  // maximum instead of a sum: the label's 12 against 3 for the longest entry label, or against 3 +
  // 4 = 7 for the widest want.
  EXPECT_EQ(menu->WantH(), 4);
  EXPECT_EQ(menu->MinH(), 4);
  EXPECT_EQ(menu->MinW(), 12);
  EXPECT_EQ(menu->WantW(), 12);  // the label is longer than any item's want (7)
  menu->SetLabel("");
  EXPECT_EQ(menu->WantH(), 3);
  EXPECT_EQ(menu->MinW(), 3);
  EXPECT_EQ(menu->WantW(), 7);
}

TEST(MenuSizeTest, OtherTypesHaveNoMinimum) {
  AppBar bar;
  // A value that is neither horizontal nor vertical gives zero minimum sizes, and even an active
  // menu then draws nothing.
  bar.menu->SetType(static_cast<MenuType>(7));
  EXPECT_EQ(bar.menu->MinW(), 0);
  EXPECT_EQ(bar.menu->MinH(), 0);
  Dotted t(10, 2);
  bar.menu->SetActive(true);
  bar.menu->Draw(t);
  EXPECT_EQ(t.ScreenText(), "..........\n..........");
}

TEST(MenuMoveTest, MovesByTypeTable) {
  struct Case {
    MenuType type;
    int64_t key;
    bool consumed;
    std::vector<int64_t> cursors;  // after each of the presses
  };
  // Items: a, b (invisible), c (disabled).
  const Case cases[] = {
      {MenuTypeHorizontal, KeyRight, true, {1, 2, 0}},
      {MenuTypeHorizontal, KeyLeft, true, {2, 1, 0}},
      {MenuTypeHorizontal, KeyUp, false, {0}},
      {MenuTypeHorizontal, KeyDown, false, {0}},
      {MenuTypeVertical, KeyDown, true, {2, 0}},
      {MenuTypeVertical, KeyUp, true, {2, 0}},
      {MenuTypeVertical, KeyRight, false, {0}},
      {MenuTypeVertical, KeyLeft, false, {0}},
  };
  // A bar steps through each position and so lands on the invisible b, while a column skips it: Up
  // from 0 wraps to 2, and the next Up passes 1 and reaches 0. Both stop on the disabled c, unlike
  // an item's drop-down, which skips disabled sub-items. Arrows of the other direction are
  // refused.
  for (const auto& c : cases) {
    MenuPtr menu = NewMenu("m", kPlain);
    menu->SetType(c.type);
    MenuItemPtr b = menu->CreateMenuItem("b", {}, 0);
    b->SetVisible(false);
    MenuItemPtr cc = menu->CreateMenuItem("c", {}, 0);
    cc->SetDisabled(true);
    menu->AddItems(menu->CreateMenuItem("a", {}, 0), b, cc);
    menu->SetActive(true);
    std::vector<int64_t> seen;
    for (size_t i = 0; i < c.cursors.size(); ++i) {
      EXPECT_EQ(menu->HandleKey(Code(c.key)), c.consumed) << c.type << " " << c.key;
      seen.push_back(menu->Cursor());
    }
    EXPECT_EQ(seen, c.cursors) << c.type << " " << c.key;
  }
}

TEST(MenuMoveTest, AllOthersInvisibleKeepsSelection) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetType(MenuTypeVertical);
  MenuItemPtr hidden = menu->CreateMenuItem("h", {}, 0);
  hidden->SetVisible(false);
  menu->AddItems(menu->CreateMenuItem("a", {}, 0), hidden);
  menu->SetActive(true);
  // The search for another visible entry comes back to where it began, so the key is consumed
  // without a move.
  EXPECT_TRUE(menu->HandleKey(Code(KeyDown)));
  EXPECT_EQ(menu->Cursor(), 0);
  EXPECT_TRUE(menu->HandleKey(Code(KeyUp)));
  EXPECT_EQ(menu->Cursor(), 0);
}

TEST(MenuKeyTest, InactiveMenuTakesNothing) {
  AppBar bar;
  for (const KeyEvent& ev : {Code(KeyRight), Code(KeyEnter), Rune(U's'), Rune(U'x')}) {
    EXPECT_FALSE(bar.Press(ev));
  }
  EXPECT_EQ(bar.menu->Cursor(), 0);
  EXPECT_EQ(bar.exits, 0);
}

TEST(MenuKeyTest, RoutingTable) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    bool lastConsumed;
    bool openAfter;
    int64_t cursorAfter;
    int exits;
    int toggles;
  };
  const Case cases[] = {
      {"Enter presses Exit through File and closes", {Code(KeyEnter)}, true, false, 0, 1, 0},
      {"Right then Enter runs the toggle and closes",
       {Code(KeyRight), Code(KeyEnter)},
       true,
       false,
       0,
       0,
       1},
      {"x is File's sub-item hot key: pressed, bar stays open", {Rune(U'x')}, true, true, 0, 1, 0},
      {"s selects Settings only", {Rune(U's')}, true, true, 1, 0, 0},
      {"s twice runs the toggle, open", {Rune(U's'), Rune(U's')}, true, true, 1, 0, 1},
      {"s then v runs the toggle, open", {Rune(U's'), Rune(U'v')}, true, true, 1, 0, 1},
      {"v from File is not a key of the bar", {Rune(U'v')}, false, true, 0, 0, 0},
      {"f on the open File presses Exit, open", {Rune(U'F')}, true, true, 0, 1, 0},
      {"Down inside File's drop-down", {Code(KeyDown)}, true, true, 0, 0, 0},
      {"Left wraps to Settings", {Code(KeyLeft)}, true, true, 1, 0, 0},
      {"an unbound key", {Rune(U'q')}, false, true, 0, 0, 0},
  };
  // Closing resets the cursor, which is why Right then Enter ends at 0 and not at 1. With s twice,
  // the first selects Settings and the second reaches Settings itself, which has no action and so
  // presses the toggle. From File, v fails because the bar searches the hot keys of its own
  // entries and not those of Settings' sub-items.
  for (const auto& c : cases) {
    AppBar bar;
    bar.menu->SetActive(true);
    bool consumed = false;
    for (const KeyEvent& ev : c.keys) consumed = bar.Press(ev);
    EXPECT_EQ(consumed, c.lastConsumed) << c.name;
    EXPECT_EQ(bar.menu->Active(), c.openAfter) << c.name;
    EXPECT_EQ(bar.menu->Cursor(), c.cursorAfter) << c.name;
    EXPECT_EQ(bar.exits, c.exits) << c.name;
    EXPECT_EQ(bar.toggles, c.toggles) << c.name;
  }
}

TEST(MenuKeyTest, HotKeyOfSelectedEntryWithActionClosesTheMenu) {
  MenuPtr menu = NewMenu("m", kPlain);
  int quits = 0;
  menu->AddItems(menu->CreateMenuItem("Help", {}, U'h'),
                 menu->CreateMenuItem(
                     "Quit", [&] { return ++quits, true; }, U'q'));
  menu->SetActive(true);
  Dotted t(20, 3);
  menu->Draw(t);
  EXPECT_TRUE(menu->HandleKey(Rune(U'q')));  // selects Quit
  EXPECT_EQ(menu->Cursor(), 1);
  menu->Draw(t);
  // Quit now gets the key first (step 2): pressed, but a hot key does not close from there.
  EXPECT_TRUE(menu->HandleKey(Rune(U'q')));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(menu->Active());
  EXPECT_TRUE(menu->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(quits, 2);
  EXPECT_FALSE(menu->Active());
  EXPECT_EQ(menu->Cursor(), 0);
}

TEST(MenuKeyTest, HotKeySearchPressesActiveEntryAndCloses) {
  // The selected entry leaves the key alone; the hot-key search finds it active and presses it.
  MenuPtr menu = NewMenu("m", kPlain);
  int pressed = 0;
  MenuItemPtr refusing = menu->CreateMenuItem("Ab", {}, U'a');
  MenuItemPtr accepting = menu->CreateMenuItem(
      "Bc", [&] { return ++pressed, true; }, U'b');
  menu->AddItems(refusing, accepting);
  menu->SetActive(true);
  Dotted t(20, 3);
  menu->Draw(t);
  // This has to follow the draw, which would deactivate the entry again because the cursor is
  // still on Ab. Being active makes the search press it instead of merely selecting it, and a
  // press by this route closes the menu.
  accepting->SetActive(true);  // both active, as after a manual expansion
  EXPECT_TRUE(menu->HandleKey(Rune(U'b')));
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(menu->Active());
}

TEST(MenuKeyTest, EnterOnBareEntryIsNotConsumedUnlessMenuHasAction) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->AddItems(menu->CreateMenuItem("Bare", {}, 0));
  menu->SetActive(true);
  Dotted t(20, 3);
  menu->Draw(t);
  EXPECT_FALSE(menu->HandleKey(Code(KeyEnter)));
  EXPECT_TRUE(menu->Active());

  int own = 0;
  menu->SetOnPressed([&] { return ++own, true; });
  EXPECT_TRUE(menu->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(own, 1);
  EXPECT_TRUE(menu->Active());  // only an entry's press closes the menu
}

TEST(MenuKeyTest, KeysBeforeTheFirstDrawReachNoEntry) {
  // Entries learn that they are selected when the menu draws.
  AppBar bar;
  bar.menu->SetActive(true);
  // The menu is active with its cursor on File, but File itself is not active yet and refuses the
  // Enter.
  EXPECT_FALSE(bar.menu->HandleKey(Code(KeyEnter)));
  EXPECT_EQ(bar.exits, 0);
  EXPECT_TRUE(bar.Press(Code(KeyEnter)));
  EXPECT_EQ(bar.exits, 1);
}

TEST(MenuKeyTest, EmptyMenuIsHarmless) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetActive(true);
  for (MenuType type : {MenuTypeHorizontal, MenuTypeVertical}) {
    menu->SetType(type);
    for (int64_t key : {KeyRight, KeyLeft, KeyUp, KeyDown, KeyEnter}) {
      // Even arrows of the menu's own direction are refused here, whereas a menu with a single
      // visible entry consumes them without moving.
      EXPECT_FALSE(menu->HandleKey(Code(key))) << key;
    }
    EXPECT_FALSE(menu->HandleKey(Rune(U'a')));
    Dotted t(5, 3);
    menu->Draw(t);
    menu->HandleResize(NewResizeEvent(5, 3));
  }
  EXPECT_EQ(menu->Cursor(), 0);
}

TEST(MenuKeyTest, RemoveItemsKeepsCursorInRange) {
  AppBar bar;
  bar.menu->SetActive(true);
  bar.Press(Code(KeyRight));
  ASSERT_EQ(bar.menu->Cursor(), 1);
  // The cursor is on the entry being removed. Index 1 no longer exists afterwards, so the cursor
  // has to fall back to 0.
  bar.menu->RemoveItems({bar.settings});
  EXPECT_EQ(bar.menu->Cursor(), 0);
  EXPECT_EQ(bar.menu->GetItems().size(), 1u);
  // Lookup by id descends into sub-items, while GetItem indexes the menu's own entries and gives
  // null past the end.
  EXPECT_EQ(bar.menu->FindItem("menuitem-Exit"), bar.file->GetItems()[0]);
  EXPECT_EQ(bar.menu->GetItem(1), nullptr);
  bar.menu->RemoveItems({bar.file});
  EXPECT_FALSE(bar.Press(Code(KeyEnter)));
}

TEST(MenuResizeTest, BarSizesEntriesByLabelOrWant) {
  AppBar bar;
  bar.menu->SetActive(true);
  Dotted t(40, 6);
  bar.menu->Draw(t);  // File is now expanded
  bar.menu->HandleResize(NewResizeEvent(80, 1));
  EXPECT_EQ(bar.menu->GetW(), 80);
  EXPECT_EQ(bar.menu->GetH(), 1);
  // The expanded File gets its full want, 8 x 2. The closed Settings gets one row and its label
  // with a blank on each side, 8 + 2 = 10. Without the draw above, File would still count as
  // closed.
  EXPECT_EQ(bar.file->GetW(), 8);
  EXPECT_EQ(bar.file->GetH(), 2);
  EXPECT_EQ(bar.settings->GetW(), 10);
  EXPECT_EQ(bar.settings->GetH(), 1);
}

TEST(MenuResizeTest, ColumnSizesOnlyExpandedEntries) {
  AppBar bar;
  bar.menu->SetType(MenuTypeVertical);
  // Activating the entry directly expands it, so no draw is needed. File stays closed and keeps
  // its width of 0.
  bar.settings->SetActive(true);
  bar.menu->HandleResize(NewResizeEvent(30, 5));
  EXPECT_EQ(bar.file->GetW(), 0);
  EXPECT_EQ(bar.settings->GetW(), 21);
  EXPECT_EQ(bar.settings->GetH(), 2);
}

TEST(MenuBarDrawTest, ClosedBarWithoutLabelDrawsNothing) {
  AppBar bar;
  Dotted t(30, 4);
  bar.menu->Draw(t);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(t.RowText(y), std::string(30, '.'));
}

TEST(MenuBarDrawTest, OpenApplicationBarWithFileOpen) {
  AppBar bar;
  bar.menu->SetActive(true);
  Dotted t(20, 5);
  bar.menu->Draw(t);
  // Entries start at column 2 and each takes its label plus 2 columns, open or not. File fills
  // columns 2 to 7, so Settings begins at 2 + 6 = 8; the wider drop-down hangs below without
  // pushing it aside.
  EXPECT_EQ(t.RowText(0), "..╭File╮ Settings ..");
  EXPECT_EQ(t.RowText(1), ".╭╯    ╰──╮.........");
  EXPECT_EQ(t.RowText(2), ".│  Exit  │.........");
  EXPECT_EQ(t.RowText(3), ".╰────────╯.........");
  EXPECT_EQ(t.RowText(4), "....................");
  EXPECT_EQ(t.Cell(3, 0).style, kRevUnder);
  EXPECT_EQ(t.Cell(4, 0).style, kRev);
  EXPECT_EQ(t.Cell(7, 0).style, kPlain);
  EXPECT_EQ(t.Cell(8, 0).style, kPlain);
  EXPECT_EQ(t.Cell(9, 0).style, kUnder);
  EXPECT_EQ(t.Cell(10, 0).style, kPlain);
  EXPECT_EQ(t.Cell(5, 2).style, kRevUnder);  // Exit's x, selected
  EXPECT_TRUE(bar.file->Active());
  EXPECT_FALSE(bar.settings->Active());
  EXPECT_EQ(bar.file->GetPos(), (Coord{2, 0}));
  EXPECT_EQ(bar.settings->GetPos(), (Coord{8, 0}));
}

TEST(MenuBarDrawTest, OpenApplicationBarWithSettingsOpen) {
  AppBar bar;
  bar.menu->SetActive(true);
  bar.Press(Code(KeyRight));
  Dotted t(31, 5);
  bar.menu->Draw(t);
  // Settings is at column 8 and wants 21, so its box spans columns 7 to 29. The toggle is placed
  // at (9,2) and begins with a blank, which puts its T at column 10 and the V at 17.
  EXPECT_EQ(t.RowText(0), ".. File ╭Settings╮.............");
  EXPECT_EQ(t.RowText(1), ".......╭╯        ╰───────────╮.");
  EXPECT_EQ(t.RowText(2), ".......│  Toggle Vim Mode    │.");
  EXPECT_EQ(t.RowText(3), ".......╰─────────────────────╯.");
  EXPECT_EQ(t.Cell(3, 0).style, kUnder);
  EXPECT_EQ(t.Cell(9, 0).style, kRevUnder);
  EXPECT_EQ(t.Cell(17, 2).style, kRevUnder);  // the v of Vim
}

TEST(MenuBarDrawTest, LabelShiftsEntriesAndReversesWhileOpen) {
  AppBar bar;
  bar.menu->SetLabel("Go");
  bar.menu->SetPos({1, 1});
  Dotted closed(24, 3);
  bar.menu->Draw(closed);
  EXPECT_EQ(closed.RowText(1), ".Go.....................");
  EXPECT_EQ(closed.Cell(1, 1).style, kPlain);

  bar.menu->SetActive(true);
  Dotted open(24, 3);
  bar.menu->Draw(open);
  // The label fills columns 1 and 2 and four untouched cells follow, so File begins at 1 + 2 + 4 =
  // 7.
  EXPECT_EQ(open.RowText(1), ".Go....╭File╮ Settings .");
  EXPECT_EQ(open.Cell(1, 1).style, kRev);
  EXPECT_EQ(open.Cell(2, 1).style, kRev);
  EXPECT_EQ(bar.file->GetPos(), (Coord{7, 1}));
}

TEST(MenuBarDrawTest, DrawingSelectsExactlyTheCursorEntry) {
  AppBar bar;
  bar.menu->SetActive(true);
  // Press draws first, which activates File, and then moves the cursor to 1. File is therefore
  // still active when the next draw begins, and that draw has to switch it off as well as switch
  // Settings on.
  bar.Press(Code(KeyRight));
  Dotted t(30, 4);
  bar.menu->Draw(t);
  EXPECT_FALSE(bar.file->Active());
  EXPECT_FALSE(bar.file->Expanded());
  EXPECT_TRUE(bar.settings->Expanded());
}

TEST(MenuColumnDrawTest, OpenColumnWithLabel) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetType(MenuTypeVertical);
  menu->SetLabel("Pick");
  menu->AddItems(menu->CreateMenuItem("Ab", {}, U'b'), menu->CreateMenuItem("Cd", {}, 0));
  menu->SetPos({1, 0});
  menu->SetActive(true);
  Dotted t(10, 6);
  menu->Draw(t);
  // WantW 6, WantH 3: box from (0,1) to (7,4); entries from row 2 in column 1.
  EXPECT_EQ(t.RowText(0), ".Pick.....");
  EXPECT_EQ(t.RowText(1), "╭──────╮..");
  EXPECT_EQ(t.RowText(2), "│ Ab   │..");
  EXPECT_EQ(t.RowText(3), "│ Cd   │..");
  EXPECT_EQ(t.RowText(4), "╰──────╯..");
  EXPECT_EQ(t.RowText(5), "..........");
  EXPECT_EQ(t.Cell(1, 0).style, kRev);
  EXPECT_EQ(t.Cell(2, 2).style, kRev);       // A, the selected entry
  EXPECT_EQ(t.Cell(3, 2).style, kRevUnder);  // b, its hot key
  EXPECT_EQ(t.Cell(2, 3).style, kPlain);
  const auto& items = menu->GetItems();
  // The entry is given the size of the whole column, 6 x 3, although on its own it wants 6 x 1.
  EXPECT_EQ(items[0]->GetW(), 6);
  EXPECT_EQ(items[0]->GetH(), 3);
  EXPECT_EQ(items[1]->GetPos(), (Coord{1, 3}));

  EXPECT_TRUE(menu->HandleKey(Code(KeyDown)));
  menu->Draw(t);
  EXPECT_EQ(t.Cell(2, 3).style, kRev);
  EXPECT_EQ(t.Cell(2, 2).style, kPlain);
}

TEST(MenuColumnDrawTest, ClosedOrInvisibleColumn) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetType(MenuTypeVertical);
  menu->SetLabel("Pick");
  menu->AddItems(menu->CreateMenuItem("Ab", {}, 0));
  Dotted t(8, 4);
  menu->Draw(t);
  EXPECT_EQ(t.ScreenText(), "Pick....\n........\n........\n........");
  EXPECT_EQ(t.Cell(0, 0).style, kPlain);

  menu->SetActive(true);
  menu->SetVisible(false);
  // A new screen is needed because the first still holds the label from the closed draw. An
  // invisible menu leaves out even that label, active or not.
  Dotted u(8, 4);
  menu->Draw(u);
  EXPECT_EQ(u.ScreenText(), "........\n........\n........\n........");
}

TEST(MenuColumnDrawTest, ColumnWithoutLabelKeepsEntriesInsideTheBox) {
  MenuPtr menu = NewMenu("m", kPlain);
  menu->SetType(MenuTypeVertical);
  menu->AddItems(menu->CreateMenuItem("Ab", {}, 0), menu->CreateMenuItem("Cd", {}, 0));
  menu->SetPos({1, 0});
  menu->SetActive(true);
  Dotted t(9, 6);
  menu->Draw(t);
  EXPECT_EQ(t.RowText(0), ".........");
  EXPECT_EQ(t.RowText(1), "╭──────╮.");
  EXPECT_EQ(t.RowText(2), "│ Ab   │.");
  EXPECT_EQ(t.RowText(3), "│ Cd   │.");
  // Without a label the menu wants just 2 rows, yet the lower edge is at row 4, as in the labelled
  // column, and not at 1 + 2 = 3. Entries start at row 2 in both cases, so an edge at row 3 would
  // collide with Cd.
  EXPECT_EQ(t.RowText(4), "╰──────╯.");
}

}  // namespace
}  // namespace kelpo::toolkit

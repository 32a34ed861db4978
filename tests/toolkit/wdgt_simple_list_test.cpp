// SimpleList: key map, cursor moves and callbacks, paging, the drawing window, styles,
// and a cursor left outside a shorter list.
#include "toolkit/wdgt_simple_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

// Checks SimpleList from the outside, through key events, direct calls and the cells it draws.
// Tests that need input build a Fixture, which fills, sizes and activates a list and records its
// callbacks; they send keys through HandleKey, then compare the return value, the cursor and the
// recorded calls. Drawing tests paint into a SimulationTerminal, often filled with dots
// beforehand, and read characters and styles back. Expected styles are derived from kStyle and
// kDim, so both must stay in step with the style the list is built with.
const CellStyle kStyle = DefaultAppStyle().Bold(true);
// What an inactive list is expected to draw with, frame and text alike; an active one uses kStyle
// as it is.
const CellStyle kDim = kStyle.Dim(true);

using Calls = std::vector<std::pair<int64_t, std::string>>;

KeyEvent Press(int64_t key) { return KeyEvent(key, 0, ModNone); }
KeyEvent Ctrl(int64_t key) { return KeyEvent(key, 0, ModCtrl); }

// Zero padding keeps each label six characters long below 100 items, which the tests that read
// exactly six cells rely on. Items(11) ends with "item09", "item10".
std::vector<std::string> Items(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back((i < 10 ? "item0" : "item") + std::to_string(i));
  return items;
}

// The characters of n cells of row y from column x, as UTF-8.
std::string CellsText(const SimulationTerminal& t, int64_t x, int64_t y, int64_t n) {
  std::u32string out;
  for (int64_t i = 0; i < n; ++i) out += t.Cell(x + i, y).ch;
  return EncodeUtf8(out);
}

// Fill takes the last column and row, not a width and height, hence the minus one. The dots tell
// cells that Draw never touched from cells it painted with a space.
void Dot(SimulationTerminal& t) {
  const auto [w, h] = t.Size();
  Fill(0, 0, w - 1, h - 1, U'.', CellStyle(), t);
}

// An active list of `n` items, sized w x h, recording its callbacks.
struct Fixture {
  std::shared_ptr<SimpleList> list = NewSimpleList("l", kStyle);
  Calls changes;
  Calls selects;

  // Both recording callbacks capture this, so a Fixture must stay where it was built: a copy would
  // share the list, and its calls would still land in the first object's vectors.
  Fixture(int n, int64_t w, int64_t h, bool bordered) {
    list->SetList(Items(n));
    if (bordered) list->SetBorder(BRD_SIMPLE);
    list->HandleResize(NewResizeEvent(w, h));
    list->SetActive(true);
    list->SetOnChange([this](int64_t i, const std::string& s) {
      changes.emplace_back(i, s);
      return true;
    });
  }
  // Until this is called the list has no select callback, a case the Enter test uses. The call is
  // recorded before the result is returned, so a refused selection shows up in selects too.
  void SelectReturns(bool result) {
    list->SetOnSelect([this, result](int64_t i, const std::string& s) {
      selects.emplace_back(i, s);
      return result;
    });
  }
  // Goes through SetSelectedIndex, which clamps to the current items and does not call the change
  // callback. To place the cursor outside a list, set it while the list is long and shorten the
  // list afterwards.
  void CursorTo(int64_t c) { list->SetSelectedIndex(c); }
};

TEST(SimpleListTest, NewListDefaults) {
  auto l = NewSimpleList("home.list", kStyle);
  EXPECT_EQ(l->Id(), "home.list");
  EXPECT_TRUE(l->Focusable());
  EXPECT_FALSE(l->Visible());
  EXPECT_FALSE(l->Active());
  EXPECT_FALSE(l->CursorWrap());
  EXPECT_FALSE(l->VimMode());
  EXPECT_EQ(l->SelectedIndex(), 0);
  EXPECT_TRUE(l->GetBorder().empty());
  // These are the minimums of a list with no items yet.
  EXPECT_EQ(l->MinH(), 4);
  EXPECT_EQ(l->MinW(), 2);
  l->SetList({"abc", "a"});
  // The longest item decides: 3 characters plus 2 gives 5.
  EXPECT_EQ(l->MinW(), 5);
  l->SetList({std::string(100, 'x')});
  // The item's share of the width stops at 80, so 100 characters give 80 + 2 = 82.
  EXPECT_EQ(l->MinW(), 82);
}

// Bindings are compared by position, so reordering the map fails here even if the same keys remain
// bound.
TEST(SimpleListTest, KeyMapOrderAndPatterns) {
  auto l = NewSimpleList("l", kStyle);
  const auto& keys = l->GetKeyMap().Keys;
  struct Want {
    int64_t key;
    char32_t rune;
    int64_t mods;
  };
  const Want want[] = {
      {KeyUp, 0, ModNone},      {KeyDown, 0, ModNone},  {KeyEnter, 0, ModNone},
      {KeyPgDn, 0, ModNone},    {KeyPgUp, 0, ModNone},  {KeyRune, U'j', ModNone},
      {KeyRune, U'k', ModNone}, {KeyCtrlB, 0, ModCtrl}, {KeyCtrlF, 0, ModCtrl},
  };
  // This must stop the test on a mismatch, because the loop below indexes want by the size of
  // keys.
  ASSERT_EQ(keys.size(), std::size(want));
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i]->EventKey().Key(), want[i].key);
    EXPECT_EQ(keys[i]->EventKey().Rune(), want[i].rune);
    EXPECT_EQ(keys[i]->EventKey().Modifiers(), want[i].mods);
    EXPECT_EQ(keys[i]->Description(), "");
  }
}

// Each condition is switched off alone, with the other one on, so neither check can hide the loss
// of the other. A refused key must also leave the cursor where it was.
TEST(SimpleListTest, KeysNeedActiveAndFocusable) {
  Fixture f(5, 20, 10, true);
  f.list->SetActive(false);
  EXPECT_FALSE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  f.list->SetActive(true);
  f.list->SetFocusable(false);
  EXPECT_FALSE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  f.list->SetFocusable(true);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 1);
}

// Without wrapping, a step past either end returns false and calls nothing. With 3 items, the
// first Up and the third Down are refused, so five key presses leave just three recorded changes.
TEST(SimpleListTest, OneStepMovesCallTheChangeCallback) {
  Fixture f(3, 20, 10, true);
  EXPECT_FALSE(f.list->HandleKey(Press(KeyUp)));
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_FALSE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 2);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
  EXPECT_EQ(f.changes, (Calls{{1, "item01"}, {2, "item02"}, {1, "item01"}}));
}

// A change callback only gets notified. This differs from the select callback, whose result
// HandleKey passes on for Enter.
TEST(SimpleListTest, ChangeCallbackResultDoesNotDecideConsumption) {
  Fixture f(3, 20, 10, true);
  f.list->SetOnChange([](int64_t, const std::string&) { return false; });
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
}

// A wrapped step counts as an ordinary move: it is consumed and reports the item it lands on, 0 to
// 2 going up and 2 to 0 going down.
TEST(SimpleListTest, CursorWrapBothWays) {
  Fixture f(3, 20, 10, true);
  f.list->SetCursorWrap(true);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
  EXPECT_EQ(f.list->SelectedIndex(), 2);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  EXPECT_EQ(f.changes, (Calls{{2, "item02"}, {0, "item00"}}));
}

TEST(SimpleListTest, EmptyList) {
  Fixture f(0, 20, 10, true);
  f.SelectReturns(true);
  f.list->SetTitle("Collections");
  for (int64_t key : {KeyUp, KeyDown, KeyEnter}) EXPECT_FALSE(f.list->HandleKey(Press(key)));
  // Page keys are consumed even with nothing to move to. The cursor has to stay at 0; clamping to
  // the last index alone would give 0 - 1 = -1.
  EXPECT_TRUE(f.list->HandleKey(Press(KeyPgDn)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyPgUp)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  EXPECT_TRUE(f.changes.empty());
  EXPECT_TRUE(f.selects.empty());

  // Wrapping on an empty list moves nowhere and calls nothing.
  f.list->SetCursorWrap(true);
  // The return value changes with wrapping: the same keys were refused above while wrapping was
  // off.
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  EXPECT_TRUE(f.changes.empty());

  SimulationTerminal t(24, 12);
  Dot(t);
  f.list->Draw(t);
  EXPECT_EQ(t.RowText(0), "┌Collections────────┐...");
  // The inside is painted with spaces, 19 columns wide, so no dots are left between the side
  // lines.
  for (int64_t y = 1; y < 10; ++y) EXPECT_EQ(t.RowText(y), "│                   │...");
  EXPECT_EQ(t.RowText(10), "└───────────────────┘...");
  EXPECT_EQ(t.RowText(11), "........................");
}

TEST(SimpleListTest, EnterCallsTheSelectCallbackOnTheCursorItem) {
  Fixture f(4, 20, 10, true);
  // No select callback is set at this point, so Enter is left for others to handle.
  EXPECT_FALSE(f.list->HandleKey(Press(KeyEnter)));
  f.SelectReturns(false);
  f.list->HandleKey(Press(KeyDown));
  EXPECT_FALSE(f.list->HandleKey(Press(KeyEnter)));
  f.SelectReturns(true);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyEnter)));
  // Both calls are recorded, the refused one included, and Enter adds nothing to changes.
  EXPECT_EQ(f.selects, (Calls{{1, "item01"}, {1, "item01"}}));
  EXPECT_EQ(f.changes, (Calls{{1, "item01"}}));
}

// Each case starts from its own Fixture. Results are clamped to 0 and 19: bordered, 18 + 9 = 27
// becomes 19 and 3 - 8 = -5 becomes 0; without a border, 10 + 10 = 20 becomes 19.
TEST(SimpleListTest, PagingSteps) {
  struct Case {
    bool bordered;
    int64_t start;
    int64_t key;
    int64_t want;
  };
  const Case cases[] = {
      // Bordered, h = 10: down by 9, up by 8.
      {true, 0, KeyPgDn, 9},
      {true, 9, KeyPgDn, 18},
      {true, 18, KeyPgDn, 19},
      {true, 19, KeyPgUp, 11},
      {true, 11, KeyPgUp, 3},
      {true, 3, KeyPgUp, 0},
      // Without a border: both by h.
      {false, 0, KeyPgDn, 10},
      {false, 10, KeyPgDn, 19},
      {false, 19, KeyPgUp, 9},
      {false, 9, KeyPgUp, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.bordered ? "bordered " : "plain ") << c.start << " "
                                    << (c.key == KeyPgDn ? "PgDn" : "PgUp"));
    Fixture f(20, 20, 10, c.bordered);
    f.CursorTo(c.start);
    EXPECT_TRUE(f.list->HandleKey(Press(c.key)));
    EXPECT_EQ(f.list->SelectedIndex(), c.want);
    // Page moves, unlike single steps, do not report the new item. Placing the cursor with
    // CursorTo is covered by the same check.
    EXPECT_TRUE(f.changes.empty());
  }
}

TEST(SimpleListTest, VimKeys) {
  // Thirty items leave room for a full page, so the page moves below are not cut short by the end
  // of the list.
  Fixture f(30, 20, 10, true);
  const KeyEvent off[] = {Rune(U'j'), Rune(U'k'), Ctrl(KeyCtrlB), Ctrl(KeyCtrlF)};
  // The bindings are in the key map from the start, but they take effect only once vim mode is on.
  for (const auto& ev : off) EXPECT_FALSE(f.list->HandleKey(ev));
  EXPECT_EQ(f.list->SelectedIndex(), 0);

  f.list->SetVimMode(true);
  EXPECT_TRUE(f.list->HandleKey(Rune(U'j')));
  EXPECT_TRUE(f.list->HandleKey(Rune(U'j')));
  EXPECT_TRUE(f.list->HandleKey(Rune(U'k')));
  EXPECT_EQ(f.changes, (Calls{{1, "item01"}, {2, "item02"}, {1, "item01"}}));
  // Ctrl-F and Ctrl-B page like PgDn and PgUp, without callbacks; the press as the
  // terminal reports it (a control character) arrives with Ctrl.
  EXPECT_TRUE(f.list->HandleKey(KeyEvent(KeyRune, 6, ModNone)));
  // The cursor was at 1 after j, j, k, and a bordered page down adds 9.
  EXPECT_EQ(f.list->SelectedIndex(), 10);
  EXPECT_TRUE(f.list->HandleKey(KeyEvent(KeyRune, 2, ModNone)));
  // A page up takes off 8, so Ctrl-F followed by Ctrl-B ends at 2 rather than back at 1.
  EXPECT_EQ(f.list->SelectedIndex(), 2);
  EXPECT_EQ(f.changes.size(), 3u);

  // Only the exact plain characters count.
  const KeyEvent never[] = {Rune(U'J'), Rune(U'j', ModAlt), Rune(U'b'), Rune(U'f')};
  for (const auto& ev : never) EXPECT_FALSE(f.list->HandleKey(ev));
  EXPECT_EQ(f.list->SelectedIndex(), 2);

  // k at the top is not consumed, as Up is not.
  f.CursorTo(0);
  EXPECT_FALSE(f.list->HandleKey(Rune(U'k')));
}

// Row (from the list's top) at which each item shows, for the window cases.
struct WindowCase {
  const char* name;
  int n;
  int64_t h;
  bool bordered;
  int64_t cursor;
  // The item expected on row 1; last is the final item drawn, inclusive. An item k in between
  // shows on row k - first + 1.
  int first;
  int last;
};

// Away from the ends the cursor sits a fixed distance below the first row: 4 items with a border
// (cursor 8 starts at 4), 5 without (cursor 10 starts at 5). Near the end the start stops moving,
// at 13 and 11 for 20 items, so cursors 17 and 19 share one bordered window. Lists that fit start
// at 0 wherever the cursor is.
TEST(SimpleListTest, DrawingWindow) {
  const WindowCase cases[] = {
      {"20 items, cursor 0", 20, 10, true, 0, 0, 9},
      {"20 items, cursor 8", 20, 10, true, 8, 4, 13},
      {"20 items, cursor 16", 20, 10, true, 16, 12, 19},
      {"20 items, cursor 17", 20, 10, true, 17, 13, 19},
      {"20 items, cursor 19", 20, 10, true, 19, 13, 19},
      {"5 items fit", 5, 10, true, 4, 0, 4},
      {"8 items fit", 8, 10, true, 7, 0, 7},
      {"plain, cursor 0", 20, 10, false, 0, 0, 11},
      {"plain, cursor 10", 20, 10, false, 10, 5, 16},
      {"plain, cursor 19", 20, 10, false, 19, 11, 19},
      {"plain, 8 items fit", 8, 10, false, 3, 0, 7},
      {"plain, 9 items", 9, 10, false, 8, 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.n, 20, c.h, c.bordered);
    f.CursorTo(c.cursor);
    // Taller than the list, so that rows drawn past its height of 10 are seen: a list without a
    // border fills 12 rows.
    SimulationTerminal t(24, 16);
    Dot(t);
    f.list->Draw(t);
    const auto items = Items(c.n);
    for (int64_t row = 1; row < 16; ++row) {
      const std::string text = CellsText(t, 1, row, 6);
      // Row 1 holds the first item. For cursor 8 the window starts at 4, so row 5 gives 4 + 4 = 8
      // and must be the reversed one.
      const int k = c.first + static_cast<int>(row - 1);
      if (k <= c.last) {
        EXPECT_EQ(text, items[static_cast<size_t>(k)]) << "row " << row;
        EXPECT_EQ(t.Cell(1, row).style.Has(AttrReverse), k == c.cursor) << "row " << row;
      } else {
        // Past the window the cells may hold frame, spaces or dots, so the test only rules out
        // item text.
        EXPECT_NE(text.substr(0, 4), "item") << "row " << row;
      }
    }
  }
}

// The text is painted over the frame, which is why the bottom line begins with its corner, then
// the item, then the rest of the line.
TEST(SimpleListTest, BorderedListFrameTitleAndCursorCells) {
  Fixture f(20, 20, 10, true);
  f.list->SetTitle("did:plc:abc");
  SimulationTerminal t(24, 12);
  Dot(t);
  f.list->Draw(t);
  // The frame reaches one column and one row beyond the 20 x 10 size; item 9 sits on
  // its bottom row.
  EXPECT_EQ(t.RowText(0), "┌did:plc:abc────────┐...");
  EXPECT_EQ(t.RowText(1), "│item00             │...");
  EXPECT_EQ(t.RowText(2), "│item01             │...");
  EXPECT_EQ(t.RowText(10), "└item09─────────────┘...");
  EXPECT_EQ(t.RowText(11), "........................");
  // The label "item00" takes columns 1 to 6.
  for (int64_t x = 1; x <= 6; ++x) EXPECT_EQ(t.Cell(x, 1).style, kStyle.Reverse(true));
  // Only the text cells are reversed.
  EXPECT_EQ(t.Cell(7, 1).style, kStyle);
  EXPECT_EQ(t.Cell(0, 1).style, kStyle);
  EXPECT_EQ(t.Cell(1, 2).style, kStyle);
  EXPECT_EQ(t.Cell(20, 10).style, kStyle);
}

// Losing activity changes the base style but does not hide the selection: the cursor row is kDim
// with reverse added, not kStyle.
TEST(SimpleListTest, InactiveListIsDimAndKeepsTheCursorReversed) {
  Fixture f(3, 10, 5, true);
  f.list->SetActive(false);
  f.list->HandleResize(NewResizeEvent(10, 5));
  f.CursorTo(1);
  SimulationTerminal t(12, 7);
  f.list->Draw(t);
  EXPECT_EQ(t.Cell(0, 0).style, kDim);
  EXPECT_EQ(t.Cell(5, 3).style, kDim);
  EXPECT_EQ(t.Cell(1, 1).style, kDim);
  EXPECT_EQ(t.Cell(1, 2).style, kDim.Reverse(true));
  EXPECT_EQ(t.Cell(1, 3).style, kDim);
}

// An item's own style is used in place of the list's, so it is not dimmed when the list is
// inactive. Only the reverse attribute is overruled: set on the cursor row, cleared elsewhere.
TEST(SimpleListTest, ItemStylesReplaceTheListStyleUnchanged) {
  const CellStyle special = CellStyle().Foreground(Color::Palette(2)).Underline(true);
  const CellStyle reversedIn = special.Reverse(true);
  Fixture f(3, 10, 5, true);
  f.list->SetItemStyle(0, special);
  // A stored reverse attribute is cleared off the cursor, as for any item.
  f.list->SetItemStyle(2, reversedIn);
  f.list->SetActive(false);
  SimulationTerminal t(12, 7);
  f.list->Draw(t);
  EXPECT_EQ(t.Cell(1, 1).style, special.Reverse(true));
  EXPECT_EQ(t.Cell(1, 2).style, kDim);
  EXPECT_EQ(t.Cell(1, 3).style, special);
  EXPECT_EQ(t.Cell(0, 1).style, kDim);
}

TEST(SimpleListTest, ItemsAreCutToTheInsideWidth) {
  struct Case {
    bool bordered;
    int64_t w;
    std::string shown;
  };
  const Case cases[] = {
      // The frame's right column is x + w, so the inside is w - 1 wide, of which
      // w - 2 hold text.
      {true, 5, "abc │.."},
      {false, 4, "abcd..."},
      // A room below zero cuts nothing.
      {true, 1, "abcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    auto l = NewSimpleList("l", kStyle);
    l->SetList({"abcdefg"});
    if (c.bordered) l->SetBorder(BRD_SIMPLE);
    l->HandleResize(NewResizeEvent(c.w, 4));
    SimulationTerminal t(8, 6);
    Dot(t);
    l->Draw(t);
    // Seven cells are read from column 1. For the bordered width of 5, text fills 5 - 2 = 3 cells,
    // a blank follows, the frame is at column 5 and two dots remain. For width 1 the room is 1 - 2
    // = -1, so the whole item is written.
    EXPECT_EQ(CellsText(t, 1, 1, 7), c.shown);
  }
}

// The one-cell offset stays even when no frame is drawn: a list at column 3, row 2 puts its first
// item at column 4, row 3.
TEST(SimpleListTest, WithoutBorderOnlyTheTextIsDrawnOffsetByOne) {
  Fixture f(2, 10, 5, false);
  f.list->SetPos({3, 2});
  SimulationTerminal t(12, 7);
  Dot(t);
  f.list->Draw(t);
  EXPECT_EQ(t.RowText(2), "............");
  EXPECT_EQ(t.RowText(3), "....item00..");
  EXPECT_EQ(t.RowText(4), "....item01..");
  EXPECT_EQ(t.RowText(5), "............");
  EXPECT_EQ(t.Cell(4, 3).style, kStyle.Reverse(true));
}

TEST(SimpleListTest, CursorLeftOutsideAShorterList) {
  Fixture f(20, 20, 10, true);
  f.SelectReturns(true);
  f.CursorTo(15);
  f.list->SetItemStyle(3, kStyle.Italic(true));
  f.list->SetList(Items(5));
  // SetList leaves the cursor alone, so callers must expect an index past the last item. The
  // checks below fix what each operation does in that state.
  EXPECT_EQ(f.list->SelectedIndex(), 15);
  EXPECT_TRUE(f.changes.empty());

  SimulationTerminal t(24, 12);
  f.list->Draw(t);
  for (int64_t row = 1; row <= 5; ++row) {
    EXPECT_FALSE(t.Cell(1, row).style.Has(AttrReverse)) << row;
  }
  EXPECT_EQ(f.list->GetSelectedItem(), "");
  // The select callback would return true, so false here shows that it was not called.
  EXPECT_FALSE(f.list->HandleKey(Press(KeyEnter)));
  EXPECT_TRUE(f.selects.empty());
  EXPECT_FALSE(f.list->HandleKey(Press(KeyDown)));

  // Up is still consumed outside the list, moving one step at a time and staying silent while the
  // index has no item.
  EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
  EXPECT_EQ(f.list->SelectedIndex(), 14);
  EXPECT_TRUE(f.changes.empty());
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(f.list->HandleKey(Press(KeyUp)));
  // Ten more steps go from 14 to 4, the first index that exists among 5 items, so only the last
  // one reports.
  EXPECT_EQ(f.changes, (Calls{{4, "item04"}}));

  // Page moves bring the cursor back between 0 and the last index.
  f.CursorTo(0);
  // The list has to grow before the cursor is set, or SetSelectedIndex would clamp 15 to 4.
  f.list->SetList(Items(20));
  f.CursorTo(15);
  f.list->SetList(Items(5));
  EXPECT_TRUE(f.list->HandleKey(Press(KeyPgUp)));
  // 15 - 8 = 7 is still past the end, so it is clamped to 4.
  EXPECT_EQ(f.list->SelectedIndex(), 4);

  // Clear keeps the cursor and drops the item styles.
  f.list->Clear();
  EXPECT_TRUE(f.list->GetAllItems().empty());
  EXPECT_TRUE(f.list->GetAllItemStyles().empty());
  EXPECT_EQ(f.list->SelectedIndex(), 4);
}

// With wrapping on, Down treats any index past the end like the last one: 15 + 1 goes to 0, not to
// 16, and reports the item there.
TEST(SimpleListTest, DownPastTheEndWithWrapStartsOver) {
  Fixture f(20, 20, 10, true);
  f.CursorTo(15);
  f.list->SetList(Items(5));
  f.list->SetCursorWrap(true);
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(f.list->SelectedIndex(), 0);
  EXPECT_EQ(f.changes, (Calls{{0, "item00"}}));
}

TEST(SimpleListTest, CallbackMayReplaceTheItems) {
  Fixture f(3, 20, 10, true);
  std::string seen;
  // The item is read after SetList has replaced the contents. The argument must therefore not
  // refer to the list's own storage, or it would dangle by then.
  f.list->SetOnChange([&](int64_t, const std::string& item) {
    f.list->SetList({});
    seen = item;
    return true;
  });
  EXPECT_TRUE(f.list->HandleKey(Press(KeyDown)));
  EXPECT_EQ(seen, "item01");
}

TEST(SimpleListTest, BorderSetIsPaddedAndEmptyRemovesIt) {
  auto l = NewSimpleList("l", kStyle);
  l->SetBorder(U"-+");
  // A short set is filled with spaces to 15 runes: 2 given plus 13.
  EXPECT_EQ(l->GetBorder(), BorderRunes(U"-+") + BorderRunes(13, U' '));
  l->SetBorder(BorderRunes{});
  EXPECT_TRUE(l->GetBorder().empty());
  l->SetBorder(BRD_CSIMPLE);
  EXPECT_EQ(l->GetBorder(), BRD_CSIMPLE);
  l->ClearBorder();
  EXPECT_TRUE(l->GetBorder().empty());
}

TEST(SimpleListTest, ItemOperations) {
  auto l = NewSimpleList("l", kStyle);
  l->SetList({"a", "b", "c", "b"});
  l->SetItemStyle(1, kDim);
  l->SetItemStyle(2, kStyle.Italic(true));
  l->Remove("b");
  // Only the first match goes; the later "b" stays.
  EXPECT_EQ(l->GetAllItems(), (std::vector<std::string>{"a", "c", "b"}));
  ASSERT_EQ(l->GetAllItemStyles().size(), 1u);
  // Styles are keyed by index and follow their items. Removing index 1 drops its style and shifts
  // the one for "c" from 2 to 1.
  EXPECT_EQ(l->GetAllItemStyles().at(1), kStyle.Italic(true));
  l->Remove("zzz");
  l->Add("d");
  l->SetItem(0, "A");
  // An index past the end neither grows the list nor fails, and removing an unknown item changes
  // nothing either.
  l->SetItem(9, "ignored");
  EXPECT_EQ(l->GetAllItems(), (std::vector<std::string>{"A", "c", "b", "d"}));
  l->SetSelectedIndex(2);
  EXPECT_EQ(l->GetSelectedItem(), "b");
  l->SetSelectedIndex(99);
  EXPECT_EQ(l->SelectedIndex(), 3);
  l->SetSelectedIndex(-4);
  EXPECT_EQ(l->SelectedIndex(), 0);

  std::vector<std::string> logged;
  // A message logged before a logger is set is dropped, not kept for later, so only the second one
  // arrives.
  l->Log("ignored without a logger %d", 1);
  l->SetLogger([&](const std::string& m) { logged.push_back(m); });
  l->Log("moved to %d (%s)", 3, "d");
  EXPECT_EQ(logged, std::vector<std::string>{"moved to 3 (d)"});
}

}  // namespace
}  // namespace kelpo::toolkit

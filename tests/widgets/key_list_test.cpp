// KeyList: rows with their details, the cursor window and paging, vim keys, the callbacks,
// the filter, and that only the rows on screen are looked at.
#include "widgets/key_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../toolkit/toolkit_test_support.h"
#include "core/utf8.h"

namespace kelpo {
namespace {

using toolkit::Code;
using toolkit::Dotted;
using toolkit::Rune;

const CellStyle kStyle = DefaultAppStyle();

// Items "key0000", "key0001", ... with details "d<i>"; counts the details asked for.
class Numbered : public KeyListModel {
 public:
  explicit Numbered(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      std::string s = std::to_string(i);
      items.push_back("key" + std::string(4 - std::min<size_t>(4, s.size()), '0') + s);
    }
  }
  int64_t Size() const override { return static_cast<int64_t>(items.size()); }
  std::string_view Item(int64_t i) const override { return items[static_cast<size_t>(i)]; }
  std::string Detail(int64_t i) const override {
    ++details;
    return "d" + std::to_string(i);
  }
  std::vector<std::string> items;
  mutable int details = 0;
};

struct Fixture {
  explicit Fixture(int64_t n, int64_t width = 20, int64_t height = 6) : t(40, 12) {
    model = std::make_shared<Numbered>(n);
    list = NewKeyList("keys", kStyle);
    list->SetTitle("coll");
    list->SetModel(model);
    list->HandleResize(NewResizeEvent(width, height));
    list->SetPos({1, 1});
    list->SetActive(true);
    list->SetOnChange([this](int64_t i) { changes.push_back(i); });
    list->SetOnSelect([this](int64_t i) { selected.push_back(i); });
    list->SetOnBack([this] { ++backs; });
  }
  std::string Row(int64_t y) {
    t.Clear();
    list->Draw(t);
    return t.RowText(y);
  }
  bool Press(const KeyEvent& ev) { return list->HandleKey(ev); }
  void Type(std::string_view s) {
    for (char c : s) Press(Rune(static_cast<char32_t>(c)));
  }

  Dotted t;
  std::shared_ptr<Numbered> model;
  std::shared_ptr<KeyList> list;
  std::vector<int64_t> changes;
  std::vector<int64_t> selected;
  int backs = 0;
};

TEST(KeyListTest, DrawsTheFrameTitledWithTheCountAndRowsWithDetails) {
  Fixture f(3);
  f.t.Clear();
  f.list->Draw(f.t);
  // The frame spans one column and one row beyond the size, as the listing's does.
  EXPECT_EQ(f.t.RowText(1), " ┌coll (3)───────────┐                  ");
  EXPECT_EQ(f.t.RowText(2), " │key0000          d0│                  ");
  EXPECT_EQ(f.t.RowText(3), " │key0001          d1│                  ");
  EXPECT_EQ(f.t.RowText(7), " └───────────────────┘                  ");
  // The cursor row is reversed across the whole inside, its detail dim.
  EXPECT_TRUE(f.t.Cell(2, 2).style.Has(AttrReverse));
  EXPECT_TRUE(f.t.Cell(12, 2).style.Has(AttrReverse));
  EXPECT_TRUE(f.t.Cell(19, 2).style.Has(AttrDim));
  EXPECT_FALSE(f.t.Cell(18, 2).style.Has(AttrDim));
  EXPECT_FALSE(f.t.Cell(2, 3).style.Has(AttrReverse));
  EXPECT_FALSE(f.t.Cell(2, 3).style.Has(AttrDim));
  // Inactive: everything dim.
  f.list->SetActive(false);
  f.t.Clear();
  f.list->Draw(f.t);
  EXPECT_TRUE(f.t.Cell(2, 3).style.Has(AttrDim));
  EXPECT_TRUE(f.t.Cell(1, 1).style.Has(AttrDim));
}

TEST(KeyListTest, ADetailThatLeavesNoRoomForTheKeyIsLeftOut) {
  Fixture fits(3, 11);
  EXPECT_EQ(fits.Row(2), " │key0000 d0│                           ");
  Fixture narrow(3, 10);
  EXPECT_EQ(narrow.Row(2), " │key0000  │                            ");
}

TEST(KeyListTest, AnItemTooLongForTheFrameIsCutInsideItsFrame) {
  // "key0000" in four columns: three characters and "…", the frame's right side kept.
  Fixture f(3, 5);
  EXPECT_EQ(f.Row(2), " │key…│" + std::string(33, ' '));
  EXPECT_EQ(f.Row(3), " │key…│" + std::string(33, ' '));
}

// Items with a note beside them (a record key's time) and a detail at the end; the second
// item has no note.
class Noted : public KeyListModel {
 public:
  int64_t Size() const override { return 2; }
  std::string_view Item(int64_t i) const override { return i == 0 ? "abcdefghij" : "self"; }
  std::string Detail(int64_t i) const override { return "d" + std::to_string(i) + "0"; }
  std::string Note(int64_t i) const override { return i == 0 ? "12:00" : ""; }
};

// A list of width `w` over Noted at (1, 1), drawn.
struct NotedList {
  explicit NotedList(int64_t w) : t(44, 8), width(w) {
    list = NewKeyList("keys", kStyle);
    list->SetModel(std::make_shared<Noted>());
    list->HandleResize(NewResizeEvent(w, 4));
    list->SetPos({1, 1});
    list->SetActive(true);
  }
  // The cells between the frame's sides on row y.
  std::string Inside(int64_t y) {
    t.Clear();
    list->Draw(t);
    std::string out;
    for (int64_t col = 2; col <= width; ++col) out += EncodeUtf8(t.Cell(col, y).ch);
    return out;
  }
  Dotted t;
  int64_t width;
  std::shared_ptr<KeyList> list;
};

TEST(KeyListTest, ANoteGoesBesideTheItemAndTheItemGivesWayToItDownToAFewCharacters) {
  // Item 10 characters, note 5 two blanks after it, detail 3 at the end; w - 1 cells inside.
  const struct {
    int64_t width;
    const char* first;  // the cursor's row: blanks up to the frame
    const char* second;
  } cases[] = {
      {22, "abcdefghij  12:00 d00", "self              d10"},  // everything fits
      {21, "abcdefghij  12:00   ", "self             d10"},    // the detail gives way first
      {18, "abcdefghij  12:00", "self          d10"},          // the note just fits
      {17, "abcdefgh…  12:00", "self         d10"},           // then the item is cut
      {15, "abcdef…  12:00", "self       d10"},
      {14, "abcde…  12:00", "self      d10"},                   // to five characters at least
      {13, "abcdefghij  ", "self     d10"},                     // and then the note goes
      {11, "abcdefghij", "self   d10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    NotedList f(c.width);
    EXPECT_EQ(f.Inside(2), c.first);
    EXPECT_EQ(f.Inside(3), c.second);
  }
}

TEST(KeyListTest, TheNoteIsDimOnEveryRowAndReversedOnTheCursorRow) {
  NotedList f(22);
  f.Inside(2);
  // "abcdefghij" in columns 2 to 11, the gap in 12 and 13, the note in 14 to 18.
  EXPECT_FALSE(f.t.Cell(2, 2).style.Has(AttrDim));
  EXPECT_TRUE(f.t.Cell(2, 2).style.Has(AttrReverse));
  EXPECT_FALSE(f.t.Cell(13, 2).style.Has(AttrDim));
  for (int64_t col = 14; col <= 18; ++col) {
    EXPECT_TRUE(f.t.Cell(col, 2).style.Has(AttrDim)) << col;
    EXPECT_TRUE(f.t.Cell(col, 2).style.Has(AttrReverse)) << col;
  }
  f.list->MoveBy(1);
  f.Inside(2);
  EXPECT_TRUE(f.t.Cell(14, 2).style.Has(AttrDim));
  EXPECT_FALSE(f.t.Cell(14, 2).style.Has(AttrReverse));
  // Cut: the item's "…" (column 7) is drawn as the item is, not dim.
  NotedList cut(14);
  cut.Inside(2);
  EXPECT_EQ(cut.t.Cell(7, 2).ch, U'…');
  EXPECT_FALSE(cut.t.Cell(7, 2).style.Has(AttrDim));
  EXPECT_TRUE(cut.t.Cell(7, 2).style.Has(AttrReverse));
  EXPECT_TRUE(cut.t.Cell(10, 2).style.Has(AttrDim));
}

TEST(KeyListTest, WhileAFilterIsOnTheItemIsShownWholeAndTheNoteGivesWay) {
  NotedList f(15);
  EXPECT_EQ(f.Inside(2), "abcdef…  12:00");
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    f.list->HandleKey(Rune(U'/'));
    f.list->HandleKey(Rune(U'j'));  // matches the first item only
    if (keep) f.list->HandleKey(Code(KeyEnter));
    EXPECT_EQ(f.Inside(2), "abcdefghij d00");
    EXPECT_TRUE(f.list->ClearFilter());
  }
  EXPECT_EQ(f.Inside(2), "abcdef…  12:00");
  // Wide enough, the note stays beside the whole item while filtering.
  NotedList wide(22);
  wide.list->HandleKey(Rune(U'/'));
  wide.list->HandleKey(Rune(U'j'));
  EXPECT_EQ(wide.Inside(2), "abcdefghij  12:00 d00");
}

TEST(KeyListTest, ATitleTooLongForTheFrameGivesWayAtItsStartAndKeepsTheCount) {
  const struct {
    const char* title;
    int64_t width;
    const char* top;  // the frame's top edge, corner to corner
  } cases[] = {
      {"app.bsky.graph.starterpack", 33, "┌app.bsky.graph.starterpack (2)──┐"},
      // The last width where it fits, then cut from a dot on.
      {"app.bsky.graph.starterpack", 32, "┌app.bsky.graph.starterpack (2)─┐"},
      {"app.bsky.graph.starterpack", 31, "┌..bsky.graph.starterpack (2)──┐"},
      {"app.bsky.graph.starterpack", 20, "┌..starterpack (2)──┐"},
      {"abcdefghijklmnopqrstuvwxyz", 20, "┌..opqrstuvwxyz (2)─┐"},  // no dot: all that fits
      {"feed", 10, "┌feed (2)─┐"},  // short titles as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Dotted t(44, 6);
    auto list = NewKeyList("keys", kStyle);
    list->SetModel(std::make_shared<Noted>());
    list->SetTitle(c.title);
    list->HandleResize(NewResizeEvent(c.width, 4));
    list->SetPos({0, 0});
    list->Draw(t);
    EXPECT_EQ(t.RowText(0).rfind(c.top, 0), 0u) << t.RowText(0);
  }
}

TEST(KeyListTest, MovesAndPagesLikeTheListingAndKeepsTheCursorInView) {
  Fixture f(30);  // h = 6: five rows inside the frame
  EXPECT_FALSE(f.Press(Code(KeyUp)));
  EXPECT_TRUE(f.Press(Code(KeyDown)));
  EXPECT_EQ(f.changes, (std::vector<int64_t>{1}));
  EXPECT_TRUE(f.Press(Code(KeyPgDn)));  // h - 1
  EXPECT_EQ(f.list->Cursor(), 6);
  EXPECT_TRUE(f.Press(Code(KeyPgUp)));  // h - 2
  EXPECT_EQ(f.list->Cursor(), 2);
  EXPECT_TRUE(f.Press(Code(KeyEnd)));
  EXPECT_EQ(f.list->Cursor(), 29);
  EXPECT_EQ(f.list->Top(), 25);
  EXPECT_EQ(f.Row(6), " │key0029         d29│                  ");
  EXPECT_FALSE(f.Press(Code(KeyDown)));
  EXPECT_TRUE(f.Press(Code(KeyPgDn)));  // consumed at the end, as the listing's
  EXPECT_TRUE(f.Press(Code(KeyHome)));
  EXPECT_EQ(f.list->Cursor(), 0);
  EXPECT_EQ(f.list->Top(), 0);
  EXPECT_EQ(f.changes.back(), 0);
}

TEST(KeyListTest, VimKeysOnlyInVimMode) {
  Fixture f(30);
  for (char32_t r : {U'j', U'k', U'g', U'G', U'l', U'h'}) EXPECT_FALSE(f.Press(Rune(r)));
  EXPECT_FALSE(f.Press(Code(KeyCtrlF, ModCtrl)));
  f.list->SetVimMode(true);
  EXPECT_TRUE(f.Press(Rune(U'j')));
  EXPECT_TRUE(f.Press(Rune(U'G')));
  EXPECT_EQ(f.list->Cursor(), 29);
  EXPECT_TRUE(f.Press(Rune(U'g')));
  EXPECT_TRUE(f.Press(Code(KeyCtrlF, ModCtrl)));
  EXPECT_EQ(f.list->Cursor(), 5);
  EXPECT_TRUE(f.Press(Rune(U'k')));
  EXPECT_TRUE(f.Press(Rune(U'l')));
  EXPECT_EQ(f.selected, (std::vector<int64_t>{4}));
  EXPECT_TRUE(f.Press(Rune(U'h')));
  EXPECT_EQ(f.backs, 1);
}

TEST(KeyListTest, EnterAndRightSelectLeftGoesBackInactiveTakesNothing) {
  Fixture f(3);
  f.Press(Code(KeyDown));
  EXPECT_TRUE(f.Press(Code(KeyEnter)));
  EXPECT_TRUE(f.Press(Code(KeyRight)));
  EXPECT_EQ(f.selected, (std::vector<int64_t>{1, 1}));
  EXPECT_TRUE(f.Press(Code(KeyLeft)));
  EXPECT_EQ(f.backs, 1);
  f.list->SetActive(false);
  EXPECT_FALSE(f.Press(Code(KeyDown)));
  EXPECT_FALSE(f.Press(Rune(U'/')));
}

TEST(KeyListTest, FilterNarrowsAsTypedEnterKeepsItEscRestores) {
  Fixture f(30);
  f.Press(Code(KeyDown));
  f.Press(Code(KeyDown));  // on key0002
  EXPECT_TRUE(f.Press(Rune(U'/')));
  EXPECT_TRUE(f.list->Typing());
  f.Type("2");
  // key0002, key0012, key0020..key0029
  EXPECT_EQ(f.list->RowCount(), 12);
  EXPECT_EQ(f.list->Current(), 2);
  f.Type("1");  // "21"
  EXPECT_EQ(f.list->RowCount(), 1);
  EXPECT_EQ(f.list->Current(), 21);
  EXPECT_EQ(f.changes.back(), 21);
  // Every key goes to the prompt while it is open.
  EXPECT_TRUE(f.Press(Code(KeyDown)));
  EXPECT_EQ(f.list->Current(), 21);
  EXPECT_EQ(f.Row(7).rfind(" └/21 ─", 0), 0u) << f.t.RowText(7);  // a cursor cell after the text
  EXPECT_NE(f.Row(1).find("coll (1 of 30)"), std::string::npos);
  EXPECT_TRUE(f.Press(Code(KeyEnter)));
  EXPECT_FALSE(f.list->Typing());
  EXPECT_EQ(f.list->Filter(), "21");
  EXPECT_EQ(f.Row(7).rfind(" └/21─", 0), 0u) << f.t.RowText(7);  // kept, no cursor cell
  // Backspace edits a reopened filter; Esc drops it and stays on the item.
  f.Press(Rune(U'/'));
  f.Press(Code(KeyBackspace2));
  EXPECT_EQ(f.list->Filter(), "2");
  f.Press(Code(KeyDown));  // still typing: ignored
  f.Press(Code(KeyEnter));
  f.Press(Code(KeyDown));  // key0012
  EXPECT_EQ(f.list->Current(), 12);
  EXPECT_TRUE(f.list->ClearFilter());
  EXPECT_EQ(f.list->RowCount(), 30);
  EXPECT_EQ(f.list->Current(), 12);
  EXPECT_FALSE(f.list->ClearFilter());
}

TEST(KeyListTest, AFilterWithoutMatchesSaysSo) {
  Fixture f(5);
  f.Press(Rune(U'/'));
  f.Type("zzz");
  EXPECT_EQ(f.list->Current(), -1);
  EXPECT_EQ(f.Row(2).rfind(" │(no match)", 0), 0u);
  f.Press(Code(KeyEnter));  // keeps the filter
  f.Press(Code(KeyEnter));  // nothing to select
  EXPECT_TRUE(f.selected.empty());
  f.Press(Rune(U'/'));
  f.Press(Code(KeyEsc));  // Esc while typing drops the filter
  EXPECT_EQ(f.list->RowCount(), 5);
}

TEST(KeyListTest, OnlyTheRowsOnScreenAreLookedAt) {
  Fixture f(100000);
  f.model->details = 0;
  f.t.Clear();
  f.list->Draw(f.t);
  EXPECT_EQ(f.model->details, 5);
  f.list->MoveTo(77777);
  f.model->details = 0;
  EXPECT_EQ(f.Row(6), " │key77777     d77777│                  ");
  EXPECT_EQ(f.model->details, 5);
}

TEST(KeyListTest, GrowingBackShowsTheFirstKeysAgain) {
  // Twelve keys with room for all on a tall pane; a short pane scrolls to keep the cursor.
  Fixture f(12, 20, 14);
  f.list->MoveTo(10);
  EXPECT_EQ(f.list->Top(), 0);
  f.list->HandleResize(NewResizeEvent(20, 4));
  (void)f.Row(1);
  EXPECT_EQ(f.list->Top(), 8);
  f.list->HandleResize(NewResizeEvent(20, 14));
  EXPECT_EQ(f.Row(2), " │key0000          d0│                  ");
  EXPECT_EQ(f.list->Top(), 0);
  EXPECT_EQ(f.list->Current(), 10);
}

TEST(KeyListTest, AFilterLettingNoKeyThroughReportsNoKey) {
  Fixture f(30);
  f.Press(Rune(U'/'));
  f.Type("zz");
  EXPECT_EQ(f.list->RowCount(), 0);
  ASSERT_FALSE(f.changes.empty());
  EXPECT_EQ(f.changes.back(), -1);
  f.Press(Code(KeyBackspace2));
  f.Press(Code(KeyBackspace2));
  EXPECT_EQ(f.changes.back(), 0);
}

}  // namespace
}  // namespace kelpo

namespace kelpo {
namespace {

TEST(KeyListTest, TheEdgeNoteStandsAtTheBottomEdgesRightEndWhileNoFilterIsThere) {
  Fixture f(3);
  const CellStyle red = kStyle.Foreground(Color::Palette(1));
  f.list->SetEdgeNote("2 invalid", red);
  EXPECT_EQ(f.Row(7), " └──────── 2 invalid ┘                  ");
  EXPECT_EQ(f.t.Cell(11, 7).style, red);
  // A filter takes the edge.
  f.Press(Rune(U'/'));
  f.Type("1");
  EXPECT_EQ(f.Row(7).find("invalid"), std::string::npos) << f.Row(7);
  f.Press(toolkit::Code(KeyEsc));
  EXPECT_NE(f.Row(7).find(" 2 invalid "), std::string::npos) << f.Row(7);
  // Too narrow for it: left out.
  f.list->HandleResize(NewResizeEvent(11, 6));
  EXPECT_EQ(f.Row(7).find("invalid"), std::string::npos) << f.Row(7);
  // Other items: the note goes with the ones it was about.
  f.list->SetModel(std::make_shared<Numbered>(2));
  EXPECT_EQ(f.list->EdgeNote(), "");
}

}  // namespace
}  // namespace kelpo

// ChangesView on the simulation terminal: the frame, the marked list with its cursor, the two
// versions as a diff and side by side, the keys that move, scroll, switch and close.
#include "widgets/changes_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo {
namespace {

using toolkit::Code;
using toolkit::Dotted;
using toolkit::Rune;

const CellStyle kStyle = DefaultAppStyle();
const Color kGreen = Color::Palette(10), kRed = Color::Palette(9), kCyan = Color::Palette(14);

// The characters of row y from column x0 up to (not including) x1.
std::string Cells(const SimulationTerminal& t, int64_t x0, int64_t x1, int64_t y) {
  std::u32string out;
  for (int64_t x = x0; x < x1; ++x) out.push_back(t.Cell(x, y).ch);
  return EncodeUtf8(out);
}

std::vector<ChangeRow> Rows() {
  return {
      {ChangeMark::Updated, "app.bsky.actor.profile/self", {"old bafyold", "new bafynew"},
       "{\n  \"description\": \"before\",\n  \"displayName\": \"Kelpo\",\n  \"pronouns\": \"they\"\n}",
       "{\n  \"description\": \"after\",\n  \"displayName\": \"Kelpo\",\n  \"pronouns\": \"they\"\n}"},
      {ChangeMark::Created, "app.bsky.feed.post/3lbd2eeeeee2a", {}, "", "{\n  \"text\": \"new\"\n}"},
      {ChangeMark::Deleted, "app.bsky.graph.follow/3lbc2aaaaaa2a", {}, "{\n  \"x\": 1\n}", ""},
  };
}

// The text from column x0 on, padded with blanks to `width` characters.
std::string Padded(std::string text, size_t width) { return text + std::string(width - text.size(), ' '); }

// A 60 x 9 screen: the view's frame runs from (0, 0) to (59, 8), with 7 rows inside; the list
// is 23 columns wide (two fifths of the inside), the divider at column 24, the versions in
// the 34 columns from 25.
struct Fixture {
  std::shared_ptr<ChangesView> view = NewChangesView("changes", kStyle);
  Dotted t{60, 9};
  int closed = 0;
  Fixture() {
    view->HandleResize(ResizeEvent{59, 8, Clock::now()});
    view->SetActive(true);
    view->SetChanges("Changes since rev 3lbc2xyz2222a", Rows());
    view->SetOnClose([this] { ++closed; });
  }
  void Draw() { view->Draw(t); }
};

TEST(ChangesViewTest, ListsTheMarkedRecordsBesideTheHighlightedOnesDiff) {
  Fixture f;
  f.Draw();
  const auto& t = f.t;
  // The title runs over the divider's top; the key hints end at the bottom right corner.
  EXPECT_EQ(Cells(t, 0, 34, 0), "┌Changes since rev 3lbc2xyz2222a──");
  EXPECT_EQ(t.Cell(24, 5).ch, U'│');
  EXPECT_EQ(t.Cell(24, 8).ch, U'┴');
  EXPECT_EQ(Cells(t, 31, 60, 8), "─ s: diff/columns  q: close ┘");

  // The list: mark, blank, path cut to the list's width; the cursor row in reverse video.
  EXPECT_EQ(Cells(t, 1, 24, 1), "~ app.bsky.actor.profil");
  EXPECT_EQ(Cells(t, 1, 24, 2), "+ app.bsky.feed.post/3l");
  EXPECT_EQ(Cells(t, 1, 24, 3), "- app.bsky.graph.follow");
  EXPECT_EQ(Cells(t, 1, 24, 4), "                       ");
  EXPECT_EQ(t.Cell(1, 1).style, kStyle.Reverse(true).Foreground(kCyan));
  EXPECT_EQ(t.Cell(3, 1).style, kStyle.Reverse(true));
  EXPECT_EQ(t.Cell(1, 2).style, kStyle.Foreground(kGreen));
  EXPECT_EQ(t.Cell(1, 3).style, kStyle.Foreground(kRed));
  EXPECT_EQ(t.Cell(3, 2).style, kStyle);

  // The versions: header lines in bold, then the line diff, cut at the frame.
  EXPECT_EQ(Cells(t, 25, 36, 1), "old bafyold");
  EXPECT_TRUE(t.Cell(25, 1).style.Has(AttrBold));
  EXPECT_EQ(Cells(t, 25, 36, 2), "new bafynew");
  EXPECT_EQ(Cells(t, 25, 59, 3), Padded("  {", 34));
  EXPECT_EQ(Cells(t, 25, 59, 4), Padded("-   \"description\": \"before\",", 34));
  EXPECT_EQ(Cells(t, 25, 59, 5), Padded("+   \"description\": \"after\",", 34));
  EXPECT_EQ(Cells(t, 25, 59, 6), Padded("    \"displayName\": \"Kelpo\",", 34));
  EXPECT_EQ(Cells(t, 25, 59, 7), Padded("    \"pronouns\": \"they\"", 34));
  EXPECT_EQ(t.Cell(25, 4).style, kStyle.Foreground(kRed));
  EXPECT_EQ(t.Cell(40, 5).style, kStyle.Foreground(kGreen));
  EXPECT_EQ(t.Cell(30, 6).style, kStyle);
  EXPECT_EQ(t.Cell(59, 4).ch, U'│');
}

TEST(ChangesViewTest, SideBySidePairsTheOldAndNewLines) {
  Fixture f;
  EXPECT_TRUE(f.view->HandleKey(Rune(U's')));
  EXPECT_TRUE(f.view->SideBySide());
  f.Draw();
  // 34 columns: 16 for the old version, the divider, 17 for the new one.
  EXPECT_EQ(Cells(f.t, 25, 59, 3), "  {             │  {              ");
  EXPECT_EQ(Cells(f.t, 25, 59, 4), "-   \"description│+   \"description\"");
  EXPECT_EQ(Cells(f.t, 25, 59, 5), "    \"displayName│    \"displayName\"");
  EXPECT_EQ(f.t.Cell(25, 4).style, kStyle.Foreground(kRed));
  EXPECT_EQ(f.t.Cell(42, 4).style, kStyle.Foreground(kGreen));

  // A created record: nothing on the old side.
  EXPECT_TRUE(f.view->HandleKey(Code(KeyDown)));
  Dotted t(60, 9);
  f.view->Draw(t);
  EXPECT_EQ(Cells(t, 25, 59, 1), "                │+ {              ");
  EXPECT_EQ(Cells(t, 25, 59, 2), "                │+   \"text\": \"new\"");

  EXPECT_TRUE(f.view->HandleKey(Rune(U's')));
  EXPECT_FALSE(f.view->SideBySide());
}

TEST(ChangesViewTest, KeysMoveScrollAndClose) {
  Fixture f;
  ChangesView& v = *f.view;
  struct Step {
    KeyEvent key;
    bool consumed;
    int64_t cursor;
    bool versions;
    int64_t top;
  };
  const Step steps[] = {
      {Code(KeyUp), true, 0, false, 0},     {Code(KeyDown), true, 1, false, 0},
      {Code(KeyEnd), true, 2, false, 0},    {Code(KeyDown), true, 2, false, 0},
      {Code(KeyHome), true, 0, false, 0},   {Rune(U'j'), false, 0, false, 0},
      {Code(KeyEnter), true, 0, true, 0},   {Code(KeyDown), true, 0, true, 1},
      {Code(KeyPgDn), true, 0, true, 1},    {Code(KeyUp), true, 0, true, 0},
      {Code(KeyLeft), true, 0, false, 0},   {Code(KeyPgDn), true, 2, false, 0},
      {Code(KeyRight), true, 2, true, 0},   {Code(KeyLeft), true, 2, false, 0},
      {Code(KeyTab), false, 2, false, 0},
  };
  // The first record's versions take 8 lines and the pane shows 7: one line to scroll.
  ASSERT_EQ(v.VersionLineCount(), 8);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.HandleKey(steps[i].key), steps[i].consumed);
    EXPECT_EQ(v.Cursor(), steps[i].cursor);
    EXPECT_EQ(v.VersionsFocused(), steps[i].versions);
    EXPECT_EQ(v.VersionsTop(), steps[i].top);
  }
  EXPECT_EQ(f.closed, 0);

  v.SetVimMode(true);
  EXPECT_TRUE(v.HandleKey(Rune(U'k')));
  EXPECT_EQ(v.Cursor(), 1);
  EXPECT_TRUE(v.HandleKey(Code(KeyLeft)));
  EXPECT_EQ(f.closed, 1);
  EXPECT_TRUE(v.HandleKey(Rune(U'q')));
  EXPECT_EQ(f.closed, 2);

  // Inactive, it takes no keys.
  v.SetActive(false);
  EXPECT_FALSE(v.HandleKey(Code(KeyDown)));
  EXPECT_EQ(v.Cursor(), 1);
}

TEST(ChangesViewTest, ScrolledVersionsAndAMovedCursorStartAtTheTop) {
  Fixture f;
  ChangesView& v = *f.view;
  ASSERT_TRUE(v.HandleKey(Code(KeyEnter)));
  ASSERT_TRUE(v.HandleKey(Code(KeyEnd)));
  EXPECT_EQ(v.VersionsTop(), 1);
  f.Draw();
  EXPECT_EQ(Cells(f.t, 25, 36, 1), "new bafynew");
  EXPECT_EQ(Cells(f.t, 25, 28, 7), "  }");
  EXPECT_EQ(Cells(f.t, 25, 36, 2), "  {        ");
  ASSERT_TRUE(v.HandleKey(Code(KeyLeft)));
  ASSERT_TRUE(v.HandleKey(Code(KeyDown)));
  EXPECT_EQ(v.VersionsTop(), 0);
}

TEST(ChangesViewTest, NoChangesAndTinySizesDrawSafely) {
  auto view = NewChangesView("changes", kStyle);
  view->SetChanges("Changes", {});
  view->SetActive(true);
  EXPECT_TRUE(view->HandleKey(Code(KeyEnter)));
  EXPECT_FALSE(view->VersionsFocused());
  EXPECT_EQ(view->VersionLineCount(), 0);
  for (auto [w, h] : {std::pair{59, 9}, std::pair{4, 2}, std::pair{1, 1}, std::pair{0, 0}}) {
    SCOPED_TRACE(w);
    view->HandleResize(ResizeEvent{w, h, Clock::now()});
    Dotted t(60, 10);
    view->Draw(t);
    if (w == 59) {
      EXPECT_EQ(Cells(t, 1, 11, 1), "no changes");
      // A short title leaves the divider's top junction.
      EXPECT_EQ(Cells(t, 0, 15, 0), "┌Changes─────┬─");
    }
  }
  // Rows on a pane too small to show them still move.
  view->SetChanges("Changes", Rows());
  view->HandleResize(ResizeEvent{5, 2, Clock::now()});
  EXPECT_TRUE(view->HandleKey(Code(KeyDown)));
  EXPECT_EQ(view->Cursor(), 1);
  Dotted t(60, 10);
  view->Draw(t);
}

TEST(ChangesViewTest, InactiveViewIsDrawnDim) {
  Fixture f;
  f.view->SetActive(false);
  f.Draw();
  EXPECT_TRUE(f.t.Cell(0, 0).style.Has(AttrDim));
  EXPECT_TRUE(f.t.Cell(5, 2).style.Has(AttrDim));
  EXPECT_TRUE(f.t.Cell(25, 4).style.Has(AttrDim));
}

// Long lines in the versions scroll sideways as the record pane's do: Right by half the
// text's width, Left back and, from the first column, back to the list; the marks stay.
TEST(ChangesViewTest, LongVersionLinesScrollSideways) {
  Fixture f;
  const std::string longText = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  f.view->SetChanges("Changes", {{ChangeMark::Created, "app.bsky.feed.post/3lbd2eeeeee2a", {}, "",
                                  "{\n\"" + longText + "\"\n}"},
                                 {ChangeMark::Created, "app.bsky.feed.post/3lbd2eeeeee2b", {}, "", "{}"}});
  ChangesView& v = *f.view;
  EXPECT_TRUE(v.HandleKey(Code(KeyRight)));
  ASSERT_TRUE(v.VersionsFocused());
  // 34 columns: the mark's two and 32 of text, so Right moves by 16; the line is 64 long.
  struct Step {
    KeyEvent key;
    int64_t left;
    bool versions;
  };
  const Step steps[] = {
      {Code(KeyRight), 16, true}, {Code(KeyRight), 32, true}, {Code(KeyRight), 32, true},
      {Code(KeyLeft), 16, true},  {Code(KeyLeft), 0, true},   {Code(KeyLeft), 0, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_TRUE(v.HandleKey(steps[i].key)) << i;
    EXPECT_EQ(v.VersionsLeft(), steps[i].left) << i;
    EXPECT_EQ(v.VersionsFocused(), steps[i].versions) << i;
    if (i == 0) {
      f.Draw();
      EXPECT_EQ(Cells(f.t, 25, 59, 2), "+ " + longText.substr(15, 32));
      EXPECT_EQ(f.t.Cell(25, 2).style, kStyle.Foreground(kGreen));
    }
  }
  // vim mode's l and h do the same.
  v.SetVimMode(true);
  EXPECT_TRUE(v.HandleKey(Code(KeyRight)));
  EXPECT_TRUE(v.HandleKey(Rune(U'l')));
  EXPECT_EQ(v.VersionsLeft(), 16);
  EXPECT_TRUE(v.HandleKey(Rune(U'h')));
  EXPECT_EQ(v.VersionsLeft(), 0);
  EXPECT_TRUE(v.HandleKey(Rune(U'l')));
  // Side by side each text gets 14 columns: the same line may scroll further.
  EXPECT_TRUE(v.HandleKey(Rune(U's')));
  EXPECT_TRUE(v.HandleKey(Code(KeyEnd)));
  for (int i = 0; i < 10; ++i) (void)v.HandleKey(Code(KeyRight));
  EXPECT_EQ(v.VersionsLeft(), 64 - 14);
  EXPECT_TRUE(v.HandleKey(Rune(U'h')));
  EXPECT_TRUE(v.HandleKey(Rune(U'h')));
  for (int i = 0; i < 10; ++i) (void)v.HandleKey(Rune(U'h'));
  EXPECT_FALSE(v.VersionsFocused());
  EXPECT_EQ(v.VersionsLeft(), 0);
}

TEST(ChangesViewTest, AViewAsWideAsTheScreenEndsItsFrameOnTheLastColumn) {
  // In the body the view gets the whole width: its right edge comes to the last column.
  for (int64_t width : {80, 160}) {
    SCOPED_TRACE(width);
    auto view = NewChangesView("changes", kStyle);
    view->HandleResize(ResizeEvent{width, 8, Clock::now()});
    view->SetChanges("Changes since rev 3lbc2xyz2222a", Rows());
    Dotted t(width, 9);
    view->Draw(t);
    EXPECT_EQ(t.Cell(width - 1, 0).ch, U'┐');
    for (int64_t row = 1; row < 8; ++row) EXPECT_EQ(t.Cell(width - 1, row).ch, U'│') << row;
    EXPECT_EQ(Cells(t, width - 29, width, 8), "─ s: diff/columns  q: close ┘");
    // The versions stop inside the frame.
    EXPECT_EQ(Cells(t, width - 2, width, 4), " │");
  }
}

}  // namespace
}  // namespace kelpo

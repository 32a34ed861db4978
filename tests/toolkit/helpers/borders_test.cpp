// Box outlines: geometry of plain, filled and titled borders, short rune sets, tiny boxes.
#include "toolkit/helpers/borders.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/toolkit_test_support.h"

namespace kelpo::toolkit {
namespace {

const CellStyle kStyle = DefaultAppStyle().Bold(true);

TEST(BorderTest, SimpleBoxDrawsOutlineAndLeavesInside) {
  Dotted t(7, 4);
  Border(0, 0, 4, 2, BRD_SIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), "┌───┐..");
  EXPECT_EQ(t.RowText(1), "│...│..");
  EXPECT_EQ(t.RowText(2), "└───┘..");
  EXPECT_EQ(t.RowText(3), ".......");
  EXPECT_EQ(t.Cell(0, 0).style, kStyle);
  EXPECT_EQ(t.Cell(4, 1).style, kStyle);
  EXPECT_EQ(t.Cell(2, 1).style, CellStyle());
}

TEST(BorderTest, RoundedSetDiffersOnlyInCorners) {
  Dotted t(5, 3);
  Border(0, 0, 4, 2, BRD_CSIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), "╭───╮");
  EXPECT_EQ(t.RowText(1), "│...│");
  EXPECT_EQ(t.RowText(2), "╰───╯");
}

TEST(BorderTest, FilledBlanksTheInsideInStyle) {
  Dotted t(6, 4);
  BorderFilled(1, 0, 5, 3, BRD_SIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), ".┌───┐");
  EXPECT_EQ(t.RowText(1), ".│   │");
  EXPECT_EQ(t.RowText(2), ".│   │");
  EXPECT_EQ(t.RowText(3), ".└───┘");
  EXPECT_EQ(t.Cell(3, 2).style, kStyle);
  EXPECT_EQ(t.Cell(0, 2).ch, U'.');
}

TEST(BorderTest, BoxesNarrowerThanThreeCellsLetCornersWin) {
  struct Case {
    int64_t x1, y1, x2, y2;
    std::string rows[3];
  };
  const Case cases[] = {
      // Two columns: the edges' backward ranges cover only the corner cells.
      {0, 0, 1, 2, {"┌┐..", "││..", "└┘.."}},
      // One column: the top and bottom edges run backwards over columns -1 to 1.
      {0, 0, 0, 2, {"┐─..", "│...", "┘─.."}},
      // One row: the side edges run backwards over rows -1 to 1.
      {0, 0, 3, 0, {"└──┘", "│..│", "...."}},
  };
  for (const auto& c : cases) {
    Dotted t(4, 3);
    Border(c.x1, c.y1, c.x2, c.y2, BRD_SIMPLE, kStyle, t);
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(t.RowText(y), c.rows[y])
          << "box " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " row " << y;
    }
  }
}

TEST(BorderTest, ValidateBorderPadsShortSetsOnly) {
  EXPECT_EQ(ValidateBorder(U""), BorderRunes(15, U' '));
  EXPECT_EQ(ValidateBorder(U"12345678"), BorderRunes(U"12345678") + BorderRunes(7, U' '));
  EXPECT_EQ(ValidateBorder(BRD_SIMPLE), BRD_SIMPLE);
  const BorderRunes longer = BRD_SIMPLE + U"xyz";
  EXPECT_EQ(ValidateBorder(longer), longer);
}

TEST(BorderTest, ShortSetsDrawSpacesForMissingRunes) {
  Dotted t(5, 3);
  Border(0, 0, 4, 2, U"abcdefgh", kStyle, t);
  EXPECT_EQ(t.RowText(0), "haaab");
  EXPECT_EQ(t.RowText(1), "g...c");
  EXPECT_EQ(t.RowText(2), "feeed");

  Dotted u(5, 3);
  Border(0, 0, 4, 2, U"ab", kStyle, u);
  EXPECT_EQ(u.RowText(0), " aaab");
  EXPECT_EQ(u.RowText(1), " ... ");
  EXPECT_EQ(u.RowText(2), "     ");
}

TEST(TitledBorderTest, TitleFittingInBytes) {
  struct Case {
    std::string title;
    std::string row0;
  };
  const Case cases[] = {
      {"abcdefghijkl", "┌abcde...─┐"},  // 12 bytes, 8 fit: cut to 5 plus "..."
      {"abcdefghi", "┌abcde...─┐"},     // one byte too many is cut as well
      {"abcdefgh", "┌abcdefgh─┐"},      // exactly 8: whole, one edge rune left
      {"abc", "┌abc──────┐"},          {"", "┌─────────┐"},
  };
  for (const auto& c : cases) {
    Dotted t(11, 4);
    TitledBorder(0, 0, 10, 3, c.title, BRD_SIMPLE, kStyle, t);
    EXPECT_EQ(t.RowText(0), c.row0) << c.title;
    EXPECT_EQ(t.RowText(1), "│.........│") << c.title;
    EXPECT_EQ(t.RowText(3), "└─────────┘") << c.title;
    EXPECT_EQ(t.Cell(3, 0).style, kStyle);
  }
}

TEST(TitledBorderTest, EmptyTitleDrawsExactlyTheBorder) {
  Dotted a(8, 5);
  Dotted b(8, 5);
  TitledBorder(1, 1, 6, 4, "", BRD_CSIMPLE, kStyle, a);
  Border(1, 1, 6, 4, BRD_CSIMPLE, kStyle, b);
  EXPECT_EQ(a.ScreenText(), b.ScreenText());
}

TEST(TitledBorderTest, MultiByteTitleIsMeasuredInBytes) {
  // "é" is two bytes: the edge restarts one cell later, leaving one cell unpainted.
  Dotted t(11, 3);
  TitledBorder(0, 0, 10, 2, "éa", BRD_SIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), "┌éa.──────┐");
}

TEST(TitledBorderTest, ShorteningMayCutACharacterInTwo) {
  // Five bytes kept of "abcdé…": the second byte of é is dropped and its first draws as U+FFFD.
  Dotted t(11, 3);
  TitledBorder(0, 0, 10, 2, "abcdéfghij", BRD_SIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), "┌abcd\xEF\xBF\xBD...─┐");
}

TEST(TitledBorderTest, FilledBlanksInside) {
  Dotted t(8, 4);
  TitledBorderFilled(0, 0, 7, 3, "T", BRD_SIMPLE, kStyle, t);
  EXPECT_EQ(t.RowText(0), "┌T─────┐");
  EXPECT_EQ(t.RowText(1), "│      │");
  EXPECT_EQ(t.RowText(2), "│      │");
  EXPECT_EQ(t.RowText(3), "└──────┘");
}

}  // namespace
}  // namespace kelpo::toolkit

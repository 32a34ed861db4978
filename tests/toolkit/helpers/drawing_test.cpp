// Fill and DrawText: rectangle order, styles, and one character per cell.
#include "toolkit/helpers/drawing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/terminal/sim_terminal.h"

namespace kelpo::toolkit {
namespace {

// Checks Fill and DrawText by drawing on a simulated screen and reading back its rows and cells. A
// plain SimulationTerminal shows the finished picture, while RecordingTerminal also logs the calls
// behind it, for tests of order and number of writes. Painted cells are expected to carry this
// style, untouched ones a default CellStyle.
const CellStyle kStyle = DefaultAppStyle().Underline(true);

// Records every SetContent call, in order, on top of the simulated screen.
class RecordingTerminal : public SimulationTerminal {
 public:
  using SimulationTerminal::SimulationTerminal;
  struct Call {
    int64_t x, y;
    char32_t ch;
  };
  std::vector<Call> calls;
  void SetContent(int64_t x, int64_t y, char32_t c, std::u32string_view comb,
                  CellStyle style) override {
    calls.push_back({x, y, c});
    // Passing the call on keeps the screen contents real, so RowText can be used beside the log.
    SimulationTerminal::SetContent(x, y, c, comb, style);
  }
};

TEST(FillTest, CornersInEitherOrderFillTheSameCells) {
  struct Case {
    int64_t x1, y1, x2, y2;
  };
  // Four ways to name one rectangle by opposite corners. Both ends are included: x 1 to 3 and y 0
  // to 2 give three cells each way.
  const Case cases[] = {{1, 0, 3, 2}, {3, 2, 1, 0}, {3, 0, 1, 2}, {1, 2, 3, 0}};
  for (const auto& c : cases) {
    SimulationTerminal t(5, 4);
    Fill(c.x1, c.y1, c.x2, c.y2, U'x', kStyle, t);
    EXPECT_EQ(t.RowText(0), " xxx ");
    EXPECT_EQ(t.RowText(1), " xxx ");
    EXPECT_EQ(t.RowText(2), " xxx ");
    EXPECT_EQ(t.RowText(3), "     ");
    EXPECT_EQ(t.Cell(2, 1).style, kStyle);
    EXPECT_EQ(t.Cell(0, 1).style, CellStyle());
  }
}

TEST(FillTest, BackwardsRowFillsBetweenCorners) {
  SimulationTerminal t(7, 2);
  Fill(5, 1, 3, 1, U'x', kStyle, t);
  EXPECT_EQ(t.RowText(0), "       ");
  EXPECT_EQ(t.RowText(1), "   xxx ");
}

TEST(FillTest, GoesColumnByColumnFromTheLeftEachFromTheTop) {
  RecordingTerminal t(4, 4);
  Fill(2, 1, 1, 2, U'x', kStyle, t);
  ASSERT_EQ(t.calls.size(), 4u);
  // The corners (2,1) and (1,2) need x swapped but not y; x is then the outer loop.
  const int64_t want[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.calls[i].x, want[i][0]) << i;
    EXPECT_EQ(t.calls[i].y, want[i][1]) << i;
  }
}

TEST(FillTest, PartlyOffScreenFillsTheVisiblePartAndHugeRectanglesFinish) {
  SimulationTerminal t(4, 3);
  // Columns -5 to 1 and rows -5 to 0 meet the screen only in columns 0 and 1 of row 0.
  Fill(-5, -5, 1, 0, U'x', kStyle, t);
  EXPECT_EQ(t.RowText(0), "xx  ");
  EXPECT_EQ(t.RowText(1), "    ");

  RecordingTerminal huge(3, 2);
  // Half the maximum keeps the distance from -kFar to kFar within int64_t.
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 2;
  Fill(-kFar, -kFar, kFar, kFar, U'#', kStyle, huge);
  EXPECT_EQ(huge.RowText(0), "###");
  EXPECT_EQ(huge.RowText(1), "###");
  // Six calls for 3 by 2 cells means the ranges are clipped before the loops; visiting each cell
  // of the rectangle would practically never end.
  EXPECT_EQ(huge.calls.size(), 6u);
}

TEST(DrawTextTest, OneCharacterPerCellWithoutClipping) {
  SimulationTerminal t(8, 2);
  // Characters of one, two, three, four and one bytes take columns 2 to 6, one each.
  DrawText(2, 1, "aé€😀b", kStyle, t);
  EXPECT_EQ(t.RowText(1), "  aé€😀b ");
  EXPECT_EQ(t.Cell(3, 1).ch, U'é');
  EXPECT_EQ(t.Cell(5, 1).ch, U'😀');
  EXPECT_EQ(t.Cell(6, 1).style, kStyle);
  EXPECT_EQ(t.Cell(7, 1).style, CellStyle());
}

TEST(DrawTextTest, ControlCharactersAndInvalidBytesAreWrittenAsCells) {
  SimulationTerminal t(6, 1);
  DrawText(0, 0, std::string_view("a\nb\xFF\tc", 6), kStyle, t);
  EXPECT_EQ(t.Cell(0, 0).ch, U'a');
  EXPECT_EQ(t.Cell(1, 0).ch, U'\n');
  EXPECT_EQ(t.Cell(2, 0).ch, U'b');
  EXPECT_EQ(t.Cell(3, 0).ch, char32_t{0xFFFD});
  EXPECT_EQ(t.Cell(4, 0).ch, U'\t');
  EXPECT_EQ(t.Cell(5, 0).ch, U'c');
}

TEST(DrawTextTest, StartingLeftOfTheScreenShowsTheRest) {
  SimulationTerminal t(4, 1);
  // The a and b fall on columns -2 and -1 but still advance the position, so c lands on column 0.
  DrawText(-2, 0, "abcdef", kStyle, t);
  EXPECT_EQ(t.RowText(0), "cdef");
}

}  // namespace
}  // namespace kelpo::toolkit

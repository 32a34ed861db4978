// Text: defaults, line splitting, drawing without clipping, byte-counted sizes, key dispatch.
#include "toolkit/wdgt_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/sim_terminal.h"

namespace kelpo::toolkit {
namespace {

// Checks the Text widget: how SetText turns a string into lines, how those lines set the reported
// sizes, and where Draw puts them on a SimulationTerminal. The tests set text, position or size on
// a fresh widget, draw it and compare rows and cell styles. They also fix what has no effect on
// drawing, namely the assigned size and the alignment flags.
const CellStyle kStyle = DefaultAppStyle().Bold(true);

TEST(TextTest, NewTextDefaults) {
  auto t = NewText("msg", kStyle);
  EXPECT_EQ(t->Id(), "msg");
  EXPECT_TRUE(t->Visible());
  EXPECT_FALSE(t->Focusable());
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->GetText(), "");
  EXPECT_TRUE(t->GetMessage().empty());
  EXPECT_EQ(t->GetPos(), (Coord{0, 0}));
  EXPECT_EQ(t->GetW(), 0);
  EXPECT_EQ(t->GetH(), 0);
  EXPECT_EQ(t->GetFlags(), 0);
  EXPECT_TRUE(t->GetKeyMap().Keys.empty());
  EXPECT_FALSE(t->HandleKey(KeyEvent(KeyEnter, 0, ModNone)));
}

TEST(TextTest, SetTextSplitsAtLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Empty text gives no lines at all rather than one empty line, while a trailing line feed does
  // add an empty last line. The height follows this count, so "a\n" is 2 high.
  const Case cases[] = {
      {"", {}},           {"ab", {"ab"}},           {"ab\ncde", {"ab", "cde"}},
      {"a\n", {"a", ""}}, {"\n\nx", {"", "", "x"}},
  };
  for (const auto& c : cases) {
    auto t = NewText("t", kStyle);
    // Earlier text is set first so that lines left over from it would show up.
    t->SetText("old\ntext");
    t->SetText(c.text);
    EXPECT_EQ(t->GetText(), c.text);
    EXPECT_EQ(t->GetMessage(), c.lines) << c.text;
    EXPECT_EQ(t->MinH(), static_cast<int64_t>(c.lines.size())) << c.text;
    EXPECT_EQ(t->WantH(), static_cast<int64_t>(c.lines.size())) << c.text;
  }
}

TEST(TextTest, DrawsEachLineFromTheTopLeftCellOnly) {
  SimulationTerminal term(8, 4);
  auto t = NewText("t", kStyle);
  t->SetText("ab\ncde");
  t->SetPos({2, 1});
  t->Draw(term);
  EXPECT_EQ(term.RowText(0), "        ");
  EXPECT_EQ(term.RowText(1), "  ab    ");
  EXPECT_EQ(term.RowText(2), "  cde   ");
  EXPECT_EQ(term.RowText(3), "        ");
  EXPECT_EQ(term.Cell(2, 1).style, kStyle);
  EXPECT_EQ(term.Cell(4, 2).style, kStyle);
  // No background: the cell after the short line is untouched.
  EXPECT_EQ(term.Cell(4, 1).style, CellStyle());
  // The width is that of the longest line, "cde".
  EXPECT_EQ(t->MinW(), 3);
  EXPECT_EQ(t->WantW(), 3);
  EXPECT_EQ(t->MinH(), 2);
  EXPECT_EQ(t->WantH(), 2);
}

// The size given by HandleResize is stored but does not clip. With 3 x 1 assigned, all 7
// characters and the second line still appear, so a parent has to leave enough room itself.
TEST(TextTest, LongLinesRunPastTheWidthAndHeight) {
  SimulationTerminal term(8, 3);
  auto t = NewText("t", kStyle);
  t->SetText("abcdefg\nxyz");
  t->HandleResize(NewResizeEvent(3, 1));
  EXPECT_EQ(t->GetW(), 3);
  EXPECT_EQ(t->GetH(), 1);
  t->Draw(term);
  EXPECT_EQ(term.RowText(0), "abcdefg ");
  EXPECT_EQ(term.RowText(1), "xyz     ");
}

// Hiding affects drawing only; a layout that reads these sizes still counts the hidden widget.
TEST(TextTest, InvisibleDrawsNothingButKeepsItsSizes) {
  SimulationTerminal term(6, 2);
  auto t = NewText("t", kStyle);
  t->SetText("ab\ncde");
  t->SetVisible(false);
  t->Draw(term);
  EXPECT_EQ(term.ScreenText(), "      \n      ");
  EXPECT_EQ(t->MinW(), 3);
  EXPECT_EQ(t->MinH(), 2);
  EXPECT_EQ(t->WantH(), 2);
}

TEST(TextTest, WithoutLinesDrawsNothingAndHasNoSize) {
  SimulationTerminal term(4, 2);
  auto t = NewText("t", kStyle);
  t->Draw(term);
  EXPECT_EQ(term.ScreenText(), "    \n    ");
  EXPECT_EQ(t->MinW(), 0);
  EXPECT_EQ(t->MinH(), 0);
  EXPECT_EQ(t->WantH(), 0);
}

TEST(TextTest, MinWCountsBytesWhileDrawingCountsCharacters) {
  SimulationTerminal term(8, 1);
  auto t = NewText("t", kStyle);
  t->SetText("abécd");
  // In UTF-8 the accented letter takes 2 bytes, so 5 characters count as 6. The reported width can
  // therefore exceed the cells drawn, and column 5 stays untouched.
  EXPECT_EQ(t->MinW(), 6);
  t->Draw(term);
  EXPECT_EQ(term.RowText(0), "abécd   ");
  EXPECT_EQ(term.Cell(2, 0).ch, U'é');
  EXPECT_EQ(term.Cell(5, 0).style, CellStyle());
}

TEST(TextTest, DrawOffsetShiftsTheLinesAndRestoresThePosition) {
  SimulationTerminal term(20, 10);
  auto t = NewText("t", kStyle);
  t->SetText("hi");
  t->SetPos({2, 3});
  // The offset is added to the widget's own position for this one draw: 10 + 2 = 12 and 5 + 3 = 8.
  Coord{10, 5}.DrawOffset(*t, term);
  EXPECT_EQ(term.Cell(12, 8).ch, U'h');
  EXPECT_EQ(term.Cell(13, 8).ch, U'i');
  EXPECT_EQ(term.Cell(2, 3).ch, U' ');
  EXPECT_EQ(t->GetPos(), (Coord{2, 3}));
}

// Unlike SimpleList, Text does not check that it is active. The result is the bound handler's, or
// false for a key with no binding.
TEST(TextTest, HandleKeyDispatchesThroughItsMapEvenWhenInactive) {
  auto t = NewText("t", kStyle);
  int calls = 0;
  t->SetKeyMap(NewKeyMap({NewKey(BuildEK(KeyEnter), [&](const KeyEvent&) {
    ++calls;
    return true;
  })}));
  ASSERT_FALSE(t->Active());
  EXPECT_TRUE(t->HandleKey(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_FALSE(t->HandleKey(KeyEvent(KeyTab, 0, ModNone)));
  EXPECT_EQ(calls, 1);
}

TEST(TextTest, FlagsAreKeptButDoNotMoveTheLines) {
  SimulationTerminal term(6, 1);
  auto t = NewText("t", kStyle);
  t->SetText("ab");
  t->HandleResize(NewResizeEvent(6, 1));
  t->AddFlag(AlignHRight);
  t->AddFlag(AlignVBottom);
  EXPECT_EQ(t->GetFlags(), AlignHRight | AlignVBottom);
  t->RemoveFlag(AlignHRight);
  // Removing one flag leaves the others set.
  EXPECT_EQ(t->GetFlags(), AlignVBottom);
  t->AddFlag(AlignHCenter);
  t->Draw(term);
  // Centred in 6 columns the text would start at column 2, yet it stays at column 0.
  EXPECT_EQ(term.RowText(0), "ab    ");
}

}  // namespace
}  // namespace kelpo::toolkit

// RecordPane's marks: the owner's verdict on the top edge, marked lines in the left border
// (and a fold hiding one), the cursor row's note on the bottom edge between the search status
// and the path, stepping from mark to mark, and a new document dropping them.
#include <gtest/gtest.h>

#include <string>

#include "../toolkit/toolkit_test_support.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using toolkit::Dotted;

const CellStyle kStyle = DefaultAppStyle();
const CellStyle kRed = kStyle.Foreground(Color::Palette(1));

// Lines: 0 "{", 1 "a", 2 "b": {, 3 "c", 4 "}", 5 "d", 6 "}".
constexpr const char* kJson = R"({"a":1,"b":{"c":2},"d":3})";

// A pane of 30 columns and 10 rows: two header rows, the document's seven lines on rows 3 to
// 9, the frame from column 0 to 30 and row 0 to 10.
struct Marked {
  Marked() : t(32, 12) {
    pane = NewRecordPane("record", kStyle);
    pane->HandleResize(NewResizeEvent(30, 10));
    pane->SetCursorEnabled(true);
    pane->SetActive(true);
    pane->SetDocument("record", {"at://did:plc:x/c/k", "CID bafy"},
                      std::make_shared<JsonDocument>(JsonDocument::Layout(kJson).value()));
    RecordPane::Marks marks;
    marks.verdict = "valid app.bsky.feed.post";
    marks.verdictStyle = kRed;
    marks.lines = {3, 5};
    marks.mark = U'!';
    marks.markStyle = kRed.Bold(true);
    marks.note = [](int64_t line) {
      if (line == 3) return RecordPane::RowNote{"a very long description that runs past the path", kStyle};
      if (line == 1) return RecordPane::RowNote{"about a", kRed};
      return RecordPane::RowNote{};
    };
    pane->SetMarks(std::move(marks));
  }
  std::string Row(int64_t y) {
    t.Clear();
    pane->Draw(t);
    return t.RowText(y);
  }

  Dotted t;
  std::shared_ptr<RecordPane> pane;
};

TEST(RecordPaneMarksTest, TheVerdictTakesTheTopEdgesRightEndCutToTheRoomTheTitleLeaves) {
  Marked m;
  // 29 columns inside; "record" and a blank take 7; the verdict gets 19, the last one "…".
  EXPECT_EQ(m.Row(0), "┌record── valid app.bsky.fee… ┐ ");
  EXPECT_EQ(m.t.Cell(10, 0).style, kRed);
  EXPECT_EQ(m.t.Cell(9, 0).style, kStyle);
  // Without the focus it is dimmed with the pane.
  m.pane->SetActive(false);
  (void)m.Row(0);
  EXPECT_EQ(m.t.Cell(10, 0).style, kRed.Dim(true));
  // No room at all: none of it is drawn.
  m.pane->HandleResize(NewResizeEvent(12, 10));
  EXPECT_EQ(m.Row(0).rfind("┌record─────┐ ", 0), 0u) << m.Row(0);
}

TEST(RecordPaneMarksTest, MarkedLinesAndFoldsHidingThemCarryTheMarkInTheLeftBorder) {
  Marked m;
  (void)m.Row(0);
  EXPECT_EQ(m.t.Cell(0, 6).ch, U'!');  // line 3
  EXPECT_EQ(m.t.Cell(0, 6).style, kRed.Bold(true));
  EXPECT_EQ(m.t.Cell(0, 8).ch, U'!');  // line 5
  for (int64_t y : {3, 4, 5, 7, 9}) EXPECT_EQ(m.t.Cell(0, y).ch, U'│') << y;
  // Line 2 folded: its row stands for line 3 too; line 5 comes up to row 6.
  ASSERT_TRUE(m.pane->ToggleFold(2));
  (void)m.Row(0);
  EXPECT_EQ(m.t.Cell(0, 5).ch, U'!');
  EXPECT_EQ(m.t.Cell(0, 6).ch, U'!');  // line 5
  EXPECT_EQ(m.t.Cell(0, 7).ch, U'│');  // the closing line
}

TEST(RecordPaneMarksTest, TheCursorRowsNoteStandsBetweenTheSearchStatusAndThePath) {
  Marked m;
  m.pane->SetCursor(1);
  EXPECT_EQ(m.Row(10), "└ about a ──────────────── .a ┘ ");
  EXPECT_EQ(m.t.Cell(2, 10).style, kRed);
  // Too long: cut with "…" short of the path.
  m.pane->SetCursor(3);
  EXPECT_EQ(m.Row(10), "└ a very long descrip… ─ .b.c ┘ ");
  // After a search's status.
  m.pane->Search("zz");
  m.pane->SetCursor(1);
  EXPECT_EQ(m.Row(10), "└/zz (no match)─ about a ─ .a ┘ ");
  // A row without a note, and a pane without the focus: no note.
  m.pane->SetCursor(5);
  EXPECT_EQ(m.Row(10), "└/zz (no match)─────────── .d ┘ ");
  m.pane->SetCursor(1);
  m.pane->SetActive(false);
  EXPECT_EQ(m.Row(10), "└/zz (no match)───────────────┘ ");
}

TEST(RecordPaneMarksTest, NextMarkedLineWrapsRoundAndANewDocumentDropsTheMarks) {
  Marked m;
  EXPECT_EQ(m.pane->NextMarkedLine(0), 3);
  EXPECT_EQ(m.pane->NextMarkedLine(3), 5);
  EXPECT_EQ(m.pane->NextMarkedLine(5), 3);
  EXPECT_EQ(m.pane->NextMarkedLine(6), 3);
  m.pane->SetDocument("record", {}, std::make_shared<JsonDocument>(JsonDocument::Layout(kJson).value()));
  EXPECT_EQ(m.pane->GetMarks().verdict, "");
  EXPECT_EQ(m.pane->NextMarkedLine(0), -1);
  EXPECT_EQ(m.Row(0), "┌record───────────────────────┐ ");
  EXPECT_EQ(m.t.Cell(0, 4).ch, U'│');
  m.pane->SetMarks({});
  m.pane->SetMessage("record", {}, "gone");
  EXPECT_FALSE(m.pane->GetMarks().note);
}

}  // namespace
}  // namespace kelpo

// HelpOverlay: a box centred on the screen, one column while the lines fit, two when they
// do not, hidden until shown.
#include "widgets/help_overlay.h"

#include <gtest/gtest.h>

#include "platform/terminal/sim_terminal.h"

namespace kelpo {
namespace {

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("line " + std::to_string(10 + i));
  return out;
}

TEST(HelpOverlayTest, CentredBoxOfOneOrTwoColumns) {
  SimulationTerminal t(40, 10);
  auto o = NewHelpOverlay("help", DefaultAppStyle());
  o->SetLines("Help", Numbered(3));
  o->Draw(t);
  EXPECT_EQ(t.ScreenText().find("Help"), std::string::npos) << "hidden until shown";
  o->SetVisible(true);
  o->Draw(t);
  // 7 columns of text, centred: the frame from column 15 to 23, rows 2 to 6.
  EXPECT_EQ(t.RowText(2), std::string(15, ' ') + "┌Help───┐" + std::string(16, ' '));
  EXPECT_EQ(t.RowText(3), std::string(15, ' ') + "│line 10│" + std::string(16, ' '));
  EXPECT_EQ(t.RowText(5), std::string(15, ' ') + "│line 12│" + std::string(16, ' '));
  EXPECT_EQ(t.Cell(16, 3).style, DefaultAppStyle());

  // Ten lines on a screen with room for seven: two columns of five.
  t.Clear();
  o->SetLines("Help", Numbered(10));
  o->Draw(t);
  EXPECT_NE(t.RowText(2).find("│line 10   line 15│"), std::string::npos) << t.ScreenText();
  EXPECT_NE(t.RowText(6).find("│line 14   line 19│"), std::string::npos) << t.ScreenText();

  // Too many for two columns on a narrow screen: a note takes the last row.
  SimulationTerminal narrow(20, 8);
  o->SetLines("Help", Numbered(9), "more");
  o->Draw(narrow);
  EXPECT_NE(narrow.RowText(5).find("│line 13"), std::string::npos) << narrow.ScreenText();
  EXPECT_NE(narrow.RowText(6).find("│... 5 m│"), std::string::npos) << narrow.ScreenText();
  EXPECT_EQ(narrow.ScreenText().find("line 14"), std::string::npos);
}

TEST(HelpOverlayTest, ABoxTooWideForItsMarginsTakesTheWholeWidth) {
  // Lines longer than the screen: the frame runs from the first column to the last.
  SimulationTerminal t(80, 24);
  auto o = NewHelpOverlay("help", DefaultAppStyle());
  o->SetLines("Help", {std::string(90, 'k'), "short"});
  o->SetVisible(true);
  o->Draw(t);
  const int64_t top = o->GetY();
  EXPECT_EQ(o->GetX(), 0);
  EXPECT_EQ(o->GetW(), 80);
  EXPECT_EQ(t.Cell(0, top).ch, U'┌');
  EXPECT_EQ(t.Cell(79, top).ch, U'┐');
  EXPECT_EQ(t.Cell(0, top + o->GetH() - 1).ch, U'└');
  EXPECT_EQ(t.Cell(79, top + o->GetH() - 1).ch, U'┘');
  EXPECT_EQ(t.RowText(top + 1), "│" + std::string(78, 'k') + "│");
}

TEST(HelpOverlayTest, CellsOutsideTheBoxStayAsTheyWere) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{160, 48}, {80, 24}, {40, 10}}) {
    SCOPED_TRACE(w);
    SimulationTerminal t(w, h);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) t.SetContent(x, y, U'#', {}, DefaultAppStyle());
    }
    auto o = NewHelpOverlay("help", DefaultAppStyle());
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("  key " + std::to_string(i) + std::string(60, '.'));
    o->SetLines("Help (any key closes)", lines, "more");
    o->SetVisible(true);
    o->Draw(t);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const bool inside = x >= o->GetX() && x < o->GetX() + o->GetW() && y >= o->GetY() &&
                            y < o->GetY() + o->GetH();
        if (!inside) {
          ASSERT_EQ(t.Cell(x, y).ch, U'#') << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelpo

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

}  // namespace
}  // namespace kelpo

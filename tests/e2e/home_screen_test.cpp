// The home screen of the real program: its first state, the 4 : 1 split between
// the panes and the command line, F12, focus moves and re-layout on resize.
#include <gtest/gtest.h>

#include <string>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// Where the frames lie on a screen of one size. The body is every row but the
// first; the listing and the command line share it 4 : 1 and the listing and the
// JSON pane share the width 1 : 1, each part one cell short of its proportion.
// The command line pane never gets fewer than 6 rows, so on short screens its
// prompt may fall below the last row.
struct Geometry {
  int width;
  int height;
  int listingRight;        // column of the listing's right edge
  int listingBottom;       // row of its bottom edge with the command line shown
  int cliTop;              // row of the command line's top edge
  int prompt;              // row of the prompt
  int listingBottomAlone;  // row of the listing's bottom edge with the command line hidden
};

constexpr Geometry kGeometries[] = {
    // body 29 rows: 29*0.8 = 23 -> 22 rows; 29*0.2 = 5 -> 4, raised to 6
    {100, 30, 49, 23, 24, 29, 29},
    // body 39 rows: 31 -> 30 rows at row 1; 7 -> 6 rows at row 32
    {120, 40, 59, 31, 32, 37, 39},
    // body 34 rows: 27 -> 26 rows; 6 -> 5, raised to 6, at row 28
    {90, 35, 44, 27, 28, 33, 34},
};

void ExpectGeometry(const Screen& s, const Geometry& g, bool cliShown) {
  ASSERT_EQ(s.size(), static_cast<size_t>(g.height));
  EXPECT_EQ(ListingRightColumn(s), g.listingRight);
  if (cliShown) {
    EXPECT_EQ(ListingBottomRow(s), g.listingBottom);
    EXPECT_EQ(CliTopRow(s), g.cliTop);
    EXPECT_EQ(PromptRow(s), g.prompt);
    // The command line pane spans the whole width; its right edge is the last column.
    ASSERT_GT(s[static_cast<size_t>(g.prompt)].size(), static_cast<size_t>(g.width - 1));
    EXPECT_EQ(s[static_cast<size_t>(g.prompt)][static_cast<size_t>(g.width - 1)].ch, U'\u2502');
  } else {
    EXPECT_EQ(ListingBottomRow(s), g.listingBottomAlone);
    EXPECT_EQ(CliTopRow(s), -1);
    EXPECT_EQ(PromptRow(s), -1);
  }
}

bool Matches(const Screen& s, const Geometry& g, bool cliShown) {
  if (s.size() != static_cast<size_t>(g.height) || ListingRightColumn(s) != g.listingRight) {
    return false;
  }
  if (cliShown) return ListingBottomRow(s) == g.listingBottom && PromptRow(s) == g.prompt;
  return ListingBottomRow(s) == g.listingBottomAlone && CliTopRow(s) == -1;
}

TEST(HomeScreen, StartsEmptyWithTheCommandLineBelowThePanes) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  const Screen s = (*p)->Cells();
  ExpectGeometry(s, kGeometries[0], true);

  EXPECT_EQ(ListingTitle(s), "No PDS Loaded");
  EXPECT_TRUE(ListingItems(s).empty()) << (*p)->Dump();
  // The JSON pane, right of the listing and above the command line, is blank.
  for (int y = 1; y < kGeometries[0].cliTop; ++y) {
    EXPECT_EQ(CellText(s, y, kGeometries[0].listingRight + 1, 100), "") << "row " << y;
  }
  EXPECT_TRUE(LogLines(s).empty()) << (*p)->Dump();
  EXPECT_EQ(PromptText(s), "");
  // The menu bar is closed and draws nothing.
  EXPECT_EQ(RowText(s, 0), "");
  // No pane has the focus: the listing and the command line are both dim.
  EXPECT_TRUE(s[1][0].dim);
  EXPECT_FALSE(CliFocused(s));
}

TEST(HomeScreen, F12HidesAndRestoresTheCommandLine) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  const Geometry& g = kGeometries[0];
  TmuxSession& s = (*p)->Session();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(s.SendKeys({"F12"}));
    ASSERT_TRUE((*p)->WaitForScreen([&](const Screen& c) { return Matches(c, g, false); }))
        << (*p)->Dump();
    ExpectGeometry((*p)->Cells(), g, false);
    // The listing's frame now runs down to the last row.
    EXPECT_EQ(RowText((*p)->Cells(), g.height - 1).substr(0, 3), "\u2514");

    ASSERT_TRUE(s.SendKeys({"F12"}));
    ASSERT_TRUE((*p)->WaitForScreen([&](const Screen& c) { return Matches(c, g, true); }))
        << (*p)->Dump();
    ExpectGeometry((*p)->Cells(), g, true);
  }
}

TEST(HomeScreen, F12KeepsWhatTheCommandLineHolds) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  ASSERT_TRUE((*p)->FocusCli()) << (*p)->Dump();
  ASSERT_TRUE((*p)->RunLine("hello"));
  ASSERT_TRUE((*p)->WaitForLogTail({"hello: command not found"})) << (*p)->Dump();
  ASSERT_TRUE((*p)->Session().SendText("half typed"));
  ASSERT_TRUE((*p)->WaitForScreen([](const Screen& s) { return PromptText(s) == "half typed"; }))
      << (*p)->Dump();

  ASSERT_TRUE((*p)->Session().SendKeys({"F12"}));
  ASSERT_TRUE((*p)->WaitForScreen([](const Screen& s) { return CliTopRow(s) == -1; }))
      << (*p)->Dump();
  ASSERT_TRUE((*p)->Session().SendKeys({"F12"}));
  ASSERT_TRUE((*p)->WaitForScreen([](const Screen& s) { return PromptRow(s) >= 0; }))
      << (*p)->Dump();
  const Screen s = (*p)->Cells();
  EXPECT_EQ(LogLines(s), std::vector<std::string>{"hello: command not found"});
  EXPECT_EQ(PromptText(s), "half typed");
}

TEST(HomeScreen, TabMovesTheFocusBetweenListingAndCommandLine) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  TmuxSession& s = (*p)->Session();

  // From nothing focused, the first Tab lands on the command line: the listing
  // takes the focus with the key and passes it on past the JSON pane.
  ASSERT_TRUE(s.SendKeys({"Tab"}));
  ASSERT_TRUE((*p)->WaitForScreen(CliFocused)) << (*p)->Dump();
  EXPECT_TRUE((*p)->Cells()[1][0].dim) << "the listing should have lost the focus";

  // Typed text goes to the focused command line; Backtab then moves the focus
  // back up and the pane is drawn dim with its text kept.
  ASSERT_TRUE(s.SendText("abc"));
  ASSERT_TRUE((*p)->WaitForScreen([](const Screen& c) { return PromptText(c) == "abc"; }))
      << (*p)->Dump();
  ASSERT_TRUE(s.SendKeys({"BTab"}));
  ASSERT_TRUE((*p)->WaitForScreen([](const Screen& c) { return !CliFocused(c); })) << (*p)->Dump();
  EXPECT_EQ(PromptText((*p)->Cells()), "abc");
  EXPECT_FALSE((*p)->Cells()[1][0].dim) << "the listing should have the focus again";
}

TEST(HomeScreen, ResizeLaysTheScreenOutAgain) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  TmuxSession& s = (*p)->Session();

  for (const Geometry& g : {kGeometries[1], kGeometries[2], kGeometries[0]}) {
    SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height));
    ASSERT_TRUE(s.Resize(g.width, g.height));
    ASSERT_TRUE((*p)->WaitForScreen([&](const Screen& c) { return Matches(c, g, true); }))
        << (*p)->Dump();
    ExpectGeometry((*p)->Cells(), g, true);
    EXPECT_EQ(ListingTitle((*p)->Cells()), "No PDS Loaded");

    // Hiding the command line at the new size gives the panes the whole body.
    ASSERT_TRUE(s.SendKeys({"F12"}));
    ASSERT_TRUE((*p)->WaitForScreen([&](const Screen& c) { return Matches(c, g, false); }))
        << (*p)->Dump();
    ASSERT_TRUE(s.SendKeys({"F12"}));
    ASSERT_TRUE((*p)->WaitForScreen([&](const Screen& c) { return Matches(c, g, true); }))
        << (*p)->Dump();
  }
}

TEST(HomeScreen, CommandLineLogPagesBackAndForth) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Offline());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  for (int i = 1; i <= 12; ++i) {
    ASSERT_TRUE(k.RunLine("c" + std::to_string(i)));
    ASSERT_TRUE(k.WaitForLogTail({"c" + std::to_string(i) + ": command not found"})) << k.Dump();
  }
  auto logOf = [](int from, int to) {
    std::vector<std::string> lines;
    for (int i = from; i <= to; ++i)
      lines.push_back("c" + std::to_string(i) + ": command not found");
    return lines;
  };
  // The pane shows four log rows; a page is four lines.
  EXPECT_EQ(LogLines(k.Cells()), logOf(9, 12));
  ASSERT_TRUE(k.Session().SendKeys({"PPage"}));
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) { return LogLines(s) == logOf(5, 8); }))
      << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"NPage"}));
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) { return LogLines(s) == logOf(9, 12); }))
      << k.Dump();
}

TEST(HomeScreen, At80By24ThePanesKeepTheirBottomEdgesWithTheCommandLineShown) {
  REQUIRE_TMUX();
  ProgramOptions o = InExamples();
  o.width = 80;
  o.height = 24;
  auto p = KelpoProgram::Start(o);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  // At 80 columns the listing's title is cut short.
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar demo.car"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return ListingTitle(c).rfind("demo.car (did:plc:kelpodemo", 0) == 0 && CliTopRow(c) < 0;
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTopRow(s) >= 0; })) << k.Dump();
  Screen s = k.Cells();
  const int cliTop = CliTopRow(s);
  // The pane's bottom edge is the last row, the prompt above it; the listing's frame ends on
  // the row above the pane.
  EXPECT_EQ(PromptRow(s), 22) << k.Dump();
  EXPECT_EQ(RowText(s, 23).rfind("└", 0), 0u) << k.Dump();
  EXPECT_TRUE(RowText(s, 23).ends_with("┘")) << k.Dump();
  EXPECT_EQ(ListingBottomRow(s), cliTop - 1) << k.Dump();

  // The collection view: the key list's and the record pane's bottom edges on that row,
  // side by side, with the filter typed into the key list's.
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return RowText(c, 1).rfind("┌app.bsky.feed.like (8)", 0) == 0;
  })) << k.Dump();
  auto edges = [cliTop](const Screen& c) {
    const std::string row = RowText(c, cliTop - 1);
    return row.rfind("└", 0) == 0 && row.find("┘└") != std::string::npos &&
           row.ends_with("┘") && RowText(c, cliTop).rfind("┌", 0) == 0;
  };
  EXPECT_TRUE(k.WaitForScreen(edges)) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"/"}));
  ASSERT_TRUE(k.Session().SendText("3lbeb"));
  EXPECT_TRUE(k.WaitForScreen([cliTop](const Screen& c) {
    return RowText(c, cliTop - 1).rfind("└/3lbeb", 0) == 0;
  })) << k.Dump();
  EXPECT_TRUE(edges(k.Cells())) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

// NO_COLOR in the real terminal: set and not empty, every cell is drawn in the terminal's
// default colours while the attributes stay (the open menu entry in reverse video); set but
// empty, the program's colours are back.
#include <gtest/gtest.h>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

TEST(NoColor, EveryCellInTheDefaultColoursAttributesKept) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";
  struct Case {
    std::string value;
    bool colourless;
  };
  for (const Case& c : {Case{"1", true}, Case{"", false}}) {
    SCOPED_TRACE("NO_COLOR=" + c.value);
    ProgramOptions options = Offline();
    options.env.emplace_back("NO_COLOR", c.value);
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingTitle(s) == "No PDS Loaded"; }))
        << k.Dump();
    ASSERT_TRUE(k.Session().SendKeys({"Escape"}));
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return OpenMenuEntry(s) == "File"; }))
        << k.Dump();

    const Screen s = k.Cells();
    int coloured = 0;
    int reversed = 0;
    for (const auto& row : s) {
      for (const auto& cell : row) {
        if (cell.fg != -1 || cell.bg != -1) ++coloured;
        if (cell.reverse) ++reversed;
      }
    }
    if (c.colourless) {
      EXPECT_EQ(coloured, 0) << k.Dump();
    } else {
      EXPECT_GT(coloured, 0) << k.Dump();
      EXPECT_EQ(s[1][1].fg, 11) << k.Dump();  // the listing's title in the program's yellow
    }
    EXPECT_GT(reversed, 0) << k.Dump();  // the open menu entry
  }
}

}  // namespace
}  // namespace kelpo::e2e

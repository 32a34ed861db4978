// The stats charts in the real terminal at 80 x 24: the demo's largest collection (8 likes)
// drawn as the full bar with its count, in the bar colour, and with NO_COLOR in the
// terminal's default colours; Backspace goes back to the listing.
#include <gtest/gtest.h>

#include "core/utf8.h"
#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

// The row holding the likes' bar, or -1.
int LikesRow(const Screen& s) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    const std::string row = RowText(s, y);
    if (row.find("  app.bsky.feed.like ") != std::string::npos && row.find("█ 8") != std::string::npos) return y;
  }
  return -1;
}

TEST(StatsCharts, TheLargestCollectionsBarWithItsCount) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";
  for (bool noColor : {false, true}) {
    SCOPED_TRACE(noColor ? "NO_COLOR=1" : "colours");
    ProgramOptions options = InExamples();
    options.width = 80;
    options.height = 24;
    if (noColor) options.env.emplace_back("NO_COLOR", "1");
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    ASSERT_TRUE(k.FocusCli()) << k.Dump();
    ASSERT_TRUE(k.RunLine("opencar demo.car"));
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingTitle(s).starts_with("demo.car (did:plc:kelpodemo"); }))
        << k.Dump();
    ASSERT_TRUE(k.Session().SendText(":"));  // the command line pane, shown and given the keys
    auto typed = k.RunLine("stats");
    ASSERT_TRUE(typed) << typed.error().message;
    ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return LikesRow(s) >= 0; })) << k.Dump();
    const Screen s = k.Cells();
    const int y = LikesRow(s);
    // The bar: from the column after the labels to just before the count, every cell full.
    const std::u32string row = DecodeUtf8(RowText(s, y));
    const size_t first = row.find(U'█');
    const size_t last = row.rfind(U'█');
    ASSERT_NE(first, std::u32string::npos);
    EXPECT_EQ(row.substr(last + 1, 2), U" 8");
    for (size_t x = first; x <= last; ++x) EXPECT_EQ(row[x], U'█') << x;
    EXPECT_GT(last - first, 30u) << k.Dump();
    const StyledCell& cell = s[static_cast<size_t>(y)][first];
    if (noColor) {
      EXPECT_EQ(cell.fg, -1);
    } else {
      EXPECT_EQ(cell.fg, 10);
    }
    // The smaller collection below it, a shorter bar.
    const std::u32string posts = DecodeUtf8(RowText(s, y + 1));
    EXPECT_NE(posts.find(U"app.bsky.feed.post"), std::u32string::npos) << k.Dump();
    EXPECT_LT(posts.rfind(U'█'), last);

    ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
    EXPECT_TRUE(k.WaitForScreen([](const Screen& s) {
      return ListingTitle(s).starts_with("demo.car (did:plc:kelpodemo") && LikesRow(s) < 0;
    })) << k.Dump();
  }
}

}  // namespace
}  // namespace kelpo::e2e

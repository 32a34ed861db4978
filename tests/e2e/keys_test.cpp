// The real program at 80 x 24: ":" after a load types a command into the command line pane
// (which the load hid), the collection view shows each TID key's time, and q goes back.
#include <gtest/gtest.h>

#include <string>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

TEST(Keys, ColonAfterALoadTypesACommandAndQGoesBackAt80x24) {
  REQUIRE_TMUX();
  ProgramOptions options = InExamples();
  options.width = 80;
  options.height = 24;
  options.env.emplace_back("TZ", "UTC");
  auto p = KelpoProgram::Start(options);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  // At 80 columns the listing's title is cut: "demo.car (did:plc:kelpodemo2222222...".
  const auto onListing = [](const Screen& s) { return ListingTitle(s).starts_with("demo.car ("); };
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar demo.car"));
  ASSERT_TRUE(k.WaitForScreen(onListing)) << k.Dump();
  // The load hid the command line pane; ":" brings it back with the keys.
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return PromptRow(s) < 0; })) << k.Dump();
  ASSERT_TRUE(k.Session().SendText(":"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return PromptRow(s) > 0 && PromptRow(s) < 24 && CliTakesKeys(s) && PromptText(s).empty();
  })) << k.Dump();
  ASSERT_TRUE(k.RunLine("show app.bsky.feed.post"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ListingTitle(s) == "app.bsky.feed.post (5)";
  })) << k.Dump();
  // 80 columns: each key gives way to its time, in the zone set (UTC), two blanks apart.
  const Screen s = k.Cells();
  EXPECT_EQ(RowText(s, 2).rfind("│3lbda…  2024-11-19 20:01│", 0), 0u) << k.Dump();
  EXPECT_EQ(RowText(s, 3).rfind("│3lbdb…  2024-11-19 20:19│", 0), 0u) << k.Dump();

  // q goes back to the listing, the collection highlighted; there it does nothing.
  ASSERT_TRUE(k.Session().SendText("q"));
  ASSERT_TRUE(k.WaitForScreen(onListing)) << k.Dump();
  ASSERT_TRUE(k.Session().SendText("q"));
  ASSERT_TRUE(k.Session().SendKeys({"Down"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& c) {
    return HighlightedItem(c) == 3 && onListing(c);
  })) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

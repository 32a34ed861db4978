// End-to-end back and forward: the real binary in tmux against the local PLC directory and
// PDS. A collection view of one account, another account loaded, Backspace back to the first
// account's collection at its record, Alt+Right forward to the second account, Alt+Left back.
#include <gtest/gtest.h>

#include "e2e/kelpo_program.h"
#include "support/fake_network.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX()                                                   \
  do {                                                                   \
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed"; \
  } while (0)

// The first record pane row: the at:// URI of the record on show.
std::string RecordUri(const Screen& s) {
  for (int y = 2; y < static_cast<int>(s.size()); ++y) {
    const std::string row = RowText(s, y);
    const auto at = row.find("at://");
    if (at != std::string::npos) return row.substr(at, row.find_first_of(" │", at) - at);
  }
  return "";
}

TEST(History, BackAndForwardAcrossAnAccountChange) {
  REQUIRE_TMUX();
  ProgramOptions o;
  o.width = 140;
  o.height = 40;
  auto p = KelpoProgram::Start(o);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string first = FakeNetwork::kTwoCollections;
  const std::string second = FakeNetwork::kDataModel;
  const std::string firstTitle = first + " (" + first + ")";
  const std::string secondTitle = second + " (" + second + ")";
  const std::string lastPost = "at://" + first + "/app.bsky.feed.post/3lbc2cccccc2a";

  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("getpds " + first));
  ASSERT_TRUE(k.WaitForTitle(firstTitle)) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Right", "End"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return RecordUri(s) == lastPost; }))
      << k.Dump();

  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("getpds " + second));
  ASSERT_TRUE(k.WaitForTitle(secondTitle)) << k.Dump();

  // Back: the first account's collection, at the record it was left on.
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return ListingTitle(s) == "app.bsky.feed.post (3)" && RecordUri(s) == lastPost;
  })) << k.Dump();
  // Forward: the second account's listing.
  ASSERT_TRUE(k.Session().SendKeys({"M-Right"}));
  ASSERT_TRUE(k.WaitForTitle(secondTitle)) << k.Dump();
  // Alt+Left as Backspace, then back once more to the first account's listing.
  ASSERT_TRUE(k.Session().SendKeys({"M-Left"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return RecordUri(s) == lastPost; }))
      << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForTitle(firstTitle)) << k.Dump();
  EXPECT_EQ(HighlightedItem(k.Cells()), 1) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

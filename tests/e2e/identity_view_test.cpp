// End-to-end identity view at 80x24: whois against the local PLC directory opens the view
// with the whole answer, the log ending with its summary line, the command line pane keeping
// the keys; Tab to the view and Backspace goes back to the listing.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/kelpo_program.h"
#include "support/fake_network.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX()                                                   \
  do {                                                                   \
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed"; \
  } while (0)

bool HasRow(const Screen& s, const std::string& text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(IdentityViewE2e, WhoisOpensTheViewAt80x24) {
  REQUIRE_TMUX();
  ProgramOptions o;
  o.width = 80;
  o.height = 24;
  auto p = KelpoProgram::Start(o);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string did = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("getpds " + did));
  auto listed = [&](const Screen& s) {
    return ListingTitle(s).starts_with(did) && ListingItems(s).size() == 2;
  };
  ASSERT_TRUE(k.WaitForScreen(listed)) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("whois " + did));
  // The first lines of the answer stay on screen, in the view, above the log's summary.
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return RowText(s, 1).starts_with("┌identity") && HasRow(s, "│DID: " + did) &&
           HasRow(s, "│PDS: ") && HasRow(s, "whois " + did + ": " + did);
  })) << k.Dump();
  // The command line pane keeps the keys: Tab to the view, then back.
  ASSERT_TRUE(k.Session().SendKeys({"Tab"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return !CliFocused(s); })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"BSpace"}));
  ASSERT_TRUE(k.WaitForScreen(listed)) << k.Dump();
  EXPECT_FALSE(RowText(k.Cells(), 1).starts_with("┌identity")) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

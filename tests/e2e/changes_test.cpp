// What changed since the last look, in the real program: two runs on one data folder against
// the local PDS, whose repository for the account changes after the first download. The
// second getpds says what changed; `changes` shows it; q closes the view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// Both runs use this network and this data folder.
ProgramOptions Shared(const FakeNetwork& net, const std::string& data) {
  ProgramOptions o = Offline();
  o.width = 140;
  o.height = 32;
  o.env = {{"KELPO_PLC_HOST", net.PlcUrl()}, {"KELPO_DATA", data}};
  return o;
}

bool LogEndsWith(const Screen& s, std::string_view prefix) {
  const auto log = LogLines(s);
  return !log.empty() && log.back().starts_with(prefix);
}

// Runs getpds for the changing account and waits until the log says how it compared.
void Load(KelpoProgram& k, std::string_view since) {
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine(std::string("getpds ") + FakeNetwork::kChanging));
  const std::string did = FakeNetwork::kChanging;
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return LogEndsWith(s, since); })) << k.Dump();
}

TEST(Changes, SecondDownloadSaysWhatChangedAndChangesShowsIt) {
  REQUIRE_TMUX();
  FakeNetwork net;
  TempHome data;
  const std::string did = FakeNetwork::kChanging;

  {
    auto p = KelpoProgram::Start(Shared(net, data.Path()));
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    // A first download: the log says only what it always did.
    Load(k, "Retrieved: " + did + " (" + did + ")");
    ASSERT_TRUE(k.FocusCli()) << k.Dump();
    ASSERT_TRUE(k.RunLine("changes"));
    EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) {
      return LogEndsWith(s, "No changes to show for " + did + ": no earlier copy to compare with");
    })) << k.Dump();
    ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
    EXPECT_EQ(k.Session().WaitForExit(), 0);
  }
  EXPECT_EQ(net.RepoRequests(did), 1);
  ASSERT_TRUE(std::filesystem::exists(data.Path() + "/" + did + ".car"));

  auto p = KelpoProgram::Start(Shared(net, data.Path()));
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  Load(k, "since rev 3lbc2xyz2222a (");
  EXPECT_EQ(net.RepoRequests(did), 2);
  const std::string line = LogLines(k.Cells()).back();
  EXPECT_TRUE(line.ends_with(" ago): 2 created, 2 updated, 3 deleted")) << line;

  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("changes"));
  // The view is drawn top to bottom: wait for its title and its list's last row.
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return RowText(s, 1).starts_with("┌Changes since rev 3lbc2xyz2222a (") &&
           RowText(s, 6).starts_with("│+ app.bsky.feed.post/3lbd2eeeeee2a");
  })) << k.Dump();
  Screen s = k.Cells();
  // The list, in key order with its marks; the first record's versions beside it.
  EXPECT_TRUE(RowText(s, 2).starts_with("│~ app.bsky.actor.profile/self")) << k.Dump();
  EXPECT_TRUE(RowText(s, 3).starts_with("│- app.bsky.feed.like/3lbc2bbbbbb2a")) << k.Dump();
  EXPECT_TRUE(RowText(s, 4).starts_with("│- app.bsky.feed.post/3lbc2aaaaaa2a")) << k.Dump();
  EXPECT_TRUE(RowText(s, 5).starts_with("│~ app.bsky.feed.post/3lbc2cccccc2a")) << k.Dump();
  EXPECT_TRUE(RowText(s, 6).starts_with("│+ app.bsky.feed.post/3lbd2eeeeee2a")) << k.Dump();
  EXPECT_NE(RowText(s, 2).find("│updated app.bsky.actor.profile/self"), std::string::npos)
      << k.Dump();
  auto showsLine = [](const Screen& c, std::string_view text) {
    for (int y = 0; y < static_cast<int>(c.size()); ++y) {
      if (RowText(c, y).find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(showsLine(s, "│-   \"description\": \"before\",")) << k.Dump();
  EXPECT_TRUE(showsLine(s, "│+   \"description\": \"after\",")) << k.Dump();

  // Down to the edited post, then the two columns: the old and the new text on one row (the
  // line diff, shown before s is handled, has them on rows of their own).
  auto showsSideBySide = [](const Screen& c, std::string_view left, std::string_view right) {
    for (int y = 0; y < static_cast<int>(c.size()); ++y) {
      const std::string row = RowText(c, y);
      const size_t at = row.find(left);
      if (at != std::string::npos && row.find(right, at + left.size()) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Down", "Down", "s"}));
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& c) {
    return showsLine(c, "│updated app.bsky.feed.post/3lbc2cccccc2a") &&
           showsSideBySide(c, "\"text\": \"third post\"", "\"text\": \"third post, edited\"");
  })) << k.Dump();

  // q closes the view: the listing is back.
  ASSERT_TRUE(k.Session().SendKeys({"q"}));
  EXPECT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  EXPECT_FALSE(RowText(k.Cells(), 1).starts_with("┌Changes")) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

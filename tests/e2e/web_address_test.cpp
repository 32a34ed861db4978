// The web app's addresses in the real program: given to getpds and show on the command line
// and to `kelpo ui` at start, an account's address loads the account and a record's address
// loads it and opens that record, as the at:// URI of the same page does; other addresses are
// refused in the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

const std::string kDid = FakeNetwork::kTwoCollections;
const std::string kTitle = kDid + " (" + kDid + ")";
const std::string kSecondPost = "at://" + kDid + "/app.bsky.feed.post/3lbc2bbbbbb2a";

ProgramOptions Wide() {
  ProgramOptions o;
  o.width = 160;
  o.height = 30;
  return o;
}

bool OnScreen(const Screen& s, std::string_view text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

// The command line pane's log as one text, wrapped lines joined with the blank the wrap took.
std::string JoinedLog(const Screen& s) {
  std::string out;
  for (const auto& l : LogLines(s)) out += (out.empty() ? "" : " ") + l;
  return out;
}

bool LogHas(KelpoProgram& k, const std::string& text) {
  return k.WaitForScreen(
      [&](const Screen& s) { return JoinedLog(s).find(text) != std::string::npos; });
}

// The second post of the two-collections account open in the record pane: its at:// URI in
// the header, its text below.
bool SecondPostShown(KelpoProgram& k) {
  return k.WaitForScreen([](const Screen& s) {
    return OnScreen(s, kSecondPost) && OnScreen(s, "\"text\": \"second post\"");
  });
}

TEST(WebAddressProgram, GetpdsAndShowTakeTheWebAppsAddresses) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;

  // The account's address loads the account, as getpds of its DID does.
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds https://bsky.app/profile/" + kDid));
  ASSERT_TRUE(k.WaitForTitle(kTitle)) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  EXPECT_EQ(k.Network()->RepoRequests(kDid), 1);

  // show of a post's address opens that post.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("show https://bsky.app/profile/" + kDid + "/post/3lbc2bbbbbb2a"));
  EXPECT_TRUE(SecondPostShown(k)) << k.Dump();

  // Another account's address is not in the repository shown; another shape of address is
  // refused, naming the shapes understood.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  const std::string other = "https://bsky.app/profile/did:plc:someoneelse22222222222/post/3lbc2a";
  ASSERT_TRUE(k.RunLine("show " + other));
  EXPECT_TRUE(LogHas(k, other + " is not in the loaded repository (" + kDid + ")")) << k.Dump();
  const std::string follows = "https://bsky.app/profile/" + kDid + "/follows";
  ASSERT_TRUE(k.RunLine("show " + follows));
  EXPECT_TRUE(LogHas(k, "invalid web address " + follows +
                            ": not the address of an account or a record; understood: "
                            "https://bsky.app/profile/<handle or DID>, alone or followed by"))
      << k.Dump();

  // getpds of a record's address loads the account (here from the cache) and opens what the
  // address names, saying so when it is not there.
  ASSERT_TRUE(k.RunLine("getpds https://bsky.app/profile/" + kDid + "/lists/3lbc2aaaaaa2a"));
  EXPECT_TRUE(LogHas(k, "collection not found: app.bsky.graph.list")) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(kDid), 1);
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds https://example.com/profile/" + kDid));
  EXPECT_TRUE(LogHas(k, "invalid web address https://example.com/profile/" + kDid +
                            ": not an address of bsky.app: example.com; understood: "))
      << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(kDid), 1);
}

TEST(WebAddressProgram, UiOpensAnAddressAtStart) {
  REQUIRE_TMUX();
  // A post's address: the account is loaded and the post opened.
  {
    ProgramOptions options = Wide();
    options.args = {"ui", "https://bsky.app/profile/" + kDid + "/post/3lbc2bbbbbb2a"};
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    EXPECT_TRUE(SecondPostShown(k)) << k.Dump();
    EXPECT_EQ(k.Network()->RepoRequests(kDid), 1);
    ASSERT_TRUE(k.Session().SendKeys({"F12"}));
    EXPECT_TRUE(LogHas(k, "Retrieved: " + kTitle)) << k.Dump();
    ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
    EXPECT_EQ(k.Session().WaitForExit(), 0);
  }
  // An account's address (with www., a trailing slash and a query): the listing.
  {
    ProgramOptions options = Wide();
    options.args = {"ui", "https://www.bsky.app/profile/" + kDid + "/?tab=posts"};
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    ASSERT_TRUE(k.WaitForTitle(kTitle)) << k.Dump();
    EXPECT_EQ(ListingItems(k.Cells()),
              (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  }
  // A refused address is logged and the program runs on, nothing loaded.
  {
    ProgramOptions options = Wide();
    options.args = {"ui", "https://bsky.app/profile/" + kDid + "/post/bad!"};
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    EXPECT_TRUE(LogHas(k, "invalid web address https://bsky.app/profile/" + kDid +
                              "/post/bad!: record key syntax didn't validate via regex: bad!"))
        << k.Dump();
    EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded");
    EXPECT_EQ(k.Network()->RepoRequests(kDid), 0);
  }
}

}  // namespace
}  // namespace kelpo::e2e

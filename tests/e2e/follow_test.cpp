// Following live in the real program, in tmux, against a local PDS streaming events: the
// listing gains a collection as it arrives with its line in the log, a forged commit is
// refused and followed by a fresh download, unfollow stops it, Ctrl-C still quits; and
// `kelpo follow --jsonl` prints verified events as JSON lines until interrupted.
#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <string>

#include "e2e/kelpo_program.h"
#include "support/fake_live_pds.h"

namespace kelpo::e2e {
namespace {

using testing::FakeLivePds;
using testing::LiveRepo;
using namespace std::chrono_literals;

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

bool Shows(const std::string& screen, const std::string& part) {
  return screen.find(part) != std::string::npos;
}

// The command line pane's log as one text (a line wrapped over rows joined again).
std::string JoinedLog(const Screen& s) {
  std::string out;
  for (const auto& l : LogLines(s)) out += l;
  return out;
}

// The first JSON object on screen that starts with `start`, its rows joined (long lines wrap
// in the pane); not an object until the whole of it is on screen.
nlohmann::json ObjectOnScreen(const std::string& text, const std::string& start) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return nullptr;
  std::string joined;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    joined += text[i];
    if (text[i] == '}') {
      auto event = nlohmann::json::parse(joined, nullptr, false);
      if (event.is_object()) return event;
    }
  }
  return nullptr;
}

TEST(Follow, TheListingChangesAsCommitsArriveAndCtrlCStillQuits) {
  REQUIRE_TMUX();
  FakeLivePds pds;
  (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  ProgramOptions opts = Offline();
  opts.width = 140;
  opts.env = {{"KELPO_PLC_HOST", pds.Url()}};
  opts.args = {"ui", FakeLivePds::kDid};
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.Session().WaitForText("app.bsky.feed.post", 10s)) << k.Dump();
  // The load hid the command line pane: F12 brings it back.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return PromptRow(s) >= 0; })) << k.Dump();
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("follow"));
  ASSERT_TRUE(k.Session().WaitForText("follow: connected to", 10s)) << k.Dump();

  pds.PushCommit({{"app.bsky.graph.follow/3aaaaaaaaaaa3", LiveRepo::Post("f")}});
  const std::string rev = pds.Rev();
  const std::vector<std::string> both{"app.bsky.feed.post", "app.bsky.graph.follow"};
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return ListingItems(s) == both &&
           Shows(JoinedLog(s), "follow: rev " + rev + ": create app.bsky.graph.follow/3aaaaaaaaaaa3");
  }, 10s)) << k.Dump();

  pds.PushCommitEvent(pds.OffRecordCommit({{"app.bsky.feed.post/3aaaaaaaaaab4", LiveRepo::Post("forged")}},
                                          testing::ForgerKey()));
  ASSERT_TRUE(k.Session().WaitFor([&](const std::string& s) {
    return Shows(s, "refused: commit signature") && Shows(s, "downloaded at rev " + rev);
  }, 10s)) << k.Dump();
  EXPECT_EQ(pds.RepoRequests(), 2);

  ASSERT_TRUE(k.RunLine("unfollow"));
  ASSERT_TRUE(k.Session().WaitForText(std::string("follow: stopped following ") + FakeLivePds::kDid, 10s))
      << k.Dump();
  ASSERT_TRUE(k.RunLine("follow"));
  ASSERT_TRUE(WaitUntil([&] { return pds.Connections() >= 2; })) << k.Dump();
  // Following is no load: Ctrl-C ends the program.
  ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
  EXPECT_EQ(k.Session().WaitForExit(8s), 0) << k.Dump();
}

TEST(Follow, CommandPrintsVerifiedEventsAsJsonLinesUntilInterrupted) {
  REQUIRE_TMUX();
  FakeLivePds pds;
  (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  ProgramOptions opts = Offline();
  opts.width = 200;
  opts.env = {{"KELPO_PLC_HOST", pds.Url()}};
  opts.args = {"follow", "--jsonl", FakeLivePds::kDid};
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.Session().WaitForText("follow: connected to", 10s)) << k.Dump();
  pds.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("live")}});
  const std::string rev = pds.Rev();
  // The event's line is printed in pieces: wait for the whole object of this revision.
  nlohmann::json event;
  ASSERT_TRUE(k.Session().WaitFor([&](const std::string& text) {
    event = ObjectOnScreen(text, "{\"type\":\"commit\"");
    return event.is_object() && event.value("rev", "") == rev;
  }, 10s)) << k.Dump();
  EXPECT_EQ(event["did"], FakeLivePds::kDid);
  EXPECT_EQ(event["ops"][0]["action"], "create");
  EXPECT_EQ(event["ops"][0]["path"], "app.bsky.feed.post/3aaaaaaaaaaa3");
  EXPECT_EQ(event["ops"][0]["record"]["text"], "live");
  ASSERT_TRUE(k.Session().Signal(SIGINT));
  EXPECT_EQ(k.Session().WaitForExit(8s), 0) << k.Dump();
}

// A handle that neither DNS nor HTTPS resolves is followed through the handle resolver
// service, as getpds finds it.
TEST(Follow, CommandFollowsAHandleThroughTheHandleResolver) {
  REQUIRE_TMUX();
  FakeLivePds pds;
  pds.ClaimHandle(FakeLivePds::kResolvableHandle);
  (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
  ProgramOptions opts = Offline();
  opts.width = 200;
  opts.env = {{"KELPO_PLC_HOST", pds.Url()}, {"KELPO_HANDLE_RESOLVER", pds.Url()}};
  opts.args = {"follow", FakeLivePds::kResolvableHandle};
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.Session().WaitForText("follow: connected to", 15s)) << k.Dump();
  pds.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("live")}});
  const std::string rev = pds.Rev();
  EXPECT_TRUE(k.Session().WaitForText("rev " + rev + " create app.bsky.feed.post/3aaaaaaaaaaa3", 10s))
      << k.Dump();
  ASSERT_TRUE(k.Session().Signal(SIGINT));
  EXPECT_EQ(k.Session().WaitForExit(8s), 0) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

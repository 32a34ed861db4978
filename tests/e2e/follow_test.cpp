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
  ASSERT_TRUE(k.Session().WaitFor([&](const std::string& s) {
    return Shows(s, "follow: rev " + rev + ": create app.bsky.graph.follow/3aaaaaaaaaaa3");
  }, 10s)) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()),
            (std::vector<std::string>{"app.bsky.feed.post", "app.bsky.graph.follow"}));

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
  ASSERT_TRUE(k.Session().WaitForText("\"rev\":\"" + rev + "\"", 10s)) << k.Dump();
  // Long lines wrap in the pane: join the rows from the object's start until it parses.
  const std::string text = k.Session().Capture();
  size_t start = text.find("{\"type\":\"commit\"");
  ASSERT_NE(start, std::string::npos) << text;
  std::string joined;
  nlohmann::json event;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n') continue;
    joined += text[i];
    if (text[i] == '}') {
      event = nlohmann::json::parse(joined, nullptr, false);
      if (event.is_object()) break;
    }
  }
  ASSERT_TRUE(event.is_object()) << joined;
  EXPECT_EQ(event["did"], FakeLivePds::kDid);
  EXPECT_EQ(event["ops"][0]["action"], "create");
  EXPECT_EQ(event["ops"][0]["path"], "app.bsky.feed.post/3aaaaaaaaaaa3");
  EXPECT_EQ(event["ops"][0]["record"]["text"], "live");
  ASSERT_TRUE(k.Session().Signal(SIGINT));
  EXPECT_EQ(k.Session().WaitForExit(8s), 0) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

// `kelpo ui <target>` in a real terminal: the program starts and loads the target at once,
// as opencar does for a path and getpds for a handle or a DID, with the same messages; a
// missing path is opencar's error in the log, never a lookup of a handle.
#include <gtest/gtest.h>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

constexpr const char* kDemoDid = "did:plc:kelpodemo222222222222222";

TEST(UiTarget, OpensAPathAtStartAsOpencarDoes) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";
  struct Case {
    std::string target;  // run in the examples folder
    std::string title;
  };
  const Case cases[] = {
      {"demo.car", std::string(kDemoTitle)},
      {"./demo.car", std::string("./demo.car (") + kDemoDid + ")"},
      {std::string(KELPO_SOURCE_DIR) + "/examples/demo.car",
       std::string(KELPO_SOURCE_DIR) + "/examples/demo.car (" + kDemoDid + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ProgramOptions options = InExamples();
    options.width = 200;
    options.args = {"ui", c.target};
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    ASSERT_TRUE(k.WaitForTitle(c.title)) << k.Dump();
    EXPECT_EQ(ListingItems(k.Cells()),
              (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.like",
                                        "app.bsky.feed.post", "app.bsky.graph.follow"}));
    // As after opencar: the command line pane is hidden, its log holds the message.
    EXPECT_EQ(CliTopRow(k.Cells()), -1) << k.Dump();
    ASSERT_TRUE(k.Session().SendKeys({"F12"}));
    EXPECT_TRUE(k.WaitForLogTail({"Opened: " + c.title})) << k.Dump();
    // The program goes on as usual.
    ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
    EXPECT_EQ(k.Session().WaitForExit(), 0);
  }
}

TEST(UiTarget, FetchesAnAccountAtStartAsGetpdsDoes) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";
  const std::string did = testing::FakeNetwork::kTwoCollections;
  ProgramOptions options;
  options.width = 160;
  options.args = {"ui", did};
  auto p = KelpoProgram::Start(options);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  EXPECT_EQ(k.Network()->RepoRequests(did), 1);
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  EXPECT_TRUE(k.WaitForLogTail({"Retrieved: " + did + " (" + did + ")"})) << k.Dump();
}

TEST(UiTarget, AFailedLoadAtStartIsLoggedAndTheProgramRuns) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is not installed";
  struct Case {
    std::string target;
    std::string message;  // the last line of the log
  };
  const Case cases[] = {
      {"nonexist.car", "error opening local car: no such file: nonexist.car"},
      {"/nonexistent/x.car", "error opening local car: no such file: /nonexistent/x.car"},
      {"bad handle!", "handle syntax didn't validate via regex: bad handle!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ProgramOptions options = Offline();
    options.width = 160;
    options.args = {"ui", c.target};
    auto p = KelpoProgram::Start(options);
    ASSERT_TRUE(p) << p.error().message;
    KelpoProgram& k = **p;
    EXPECT_TRUE(k.WaitForLogTail({c.message})) << k.Dump();
    EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded");
    ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
    EXPECT_EQ(k.Session().WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace kelpo::e2e

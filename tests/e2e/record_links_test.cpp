// End-to-end: Enter on a strong reference to another account's record, in the real binary
// in tmux. The account is loaded from the local network as getpds loads it and the record
// opened; the record pane's bottom edge shows the cursor row's path on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/kelpo_program.h"
#include "support/fake_network.h"
#include "support/live_repo.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

bool ScreenHas(const Screen& s, std::string_view text) {
  for (int y = 0; y < static_cast<int>(s.size()); ++y) {
    if (RowText(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RecordLinksE2E, AStrongReferenceToAnotherAccountsRecordLoadsItAndOpensTheRecord) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
  TempHome files;
  // A like of a post of the two-collections account, in a file of its own.
  const std::string target = std::string("at://") + FakeNetwork::kTwoCollections +
                             "/app.bsky.feed.post/3lbc2aaaaaa2a";
  testing::LiveRepo repo("did:plc:kelpolikes222222222222222");
  (void)repo.Commit({{"app.bsky.feed.like/3aaaaaaaaaaa2",
                      testing::json{{"$type", "app.bsky.feed.like"},
                                    {"subject",
                                     {{"cid", "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"},
                                      {"uri", target}}}}}});
  const std::string car = files.Path() + "/likes.car";
  {
    const auto bytes = repo.Car();
    std::ofstream(car, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ProgramOptions opts;
  opts.workdir = files.Path();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar likes.car"));
  ASSERT_TRUE(k.WaitForTitle("likes.car (did:plc:kelpolikes222222222222222)")) << k.Dump();
  // The collection view, then the record pane: its cursor starts on the first line.
  ASSERT_TRUE(k.Session().SendKeys({"Right", "Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ScreenHas(s, "─ . ┘"); })) << k.Dump();
  // Down to the strong reference's row: {, "$type", "subject": {.
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Down"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ScreenHas(s, " .subject ┘"); }))
      << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  // The account is fetched from the local PDS, and the liked post shown (its URI in the
  // header, cut at the pane's edge; its text below).
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return ScreenHas(s, target.substr(0, 60)) && ScreenHas(s, "\"text\": \"first post\"");
  })) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(FakeNetwork::kTwoCollections), 1);
  const Screen s = k.Cells();
  EXPECT_TRUE(ScreenHas(s, "┌app.bsky.feed.post (3)")) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

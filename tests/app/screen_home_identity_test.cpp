// The identity view on the simulation terminal: whois puts the answer in a view of its own
// above the command line pane (the log keeps every line and ends with a summary), which
// scrolls, searches, copies and takes part in back and forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_live_pds.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using testing::FakeLivePds;
using testing::LiveRepo;

struct Identity {
  explicit Identity(int64_t height = 24) {
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
    App::Options options;
    options.terminal = [this, height]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(80, height);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    app = std::make_unique<App>(config, std::move(options));
    EXPECT_TRUE(app->init());
  }
  // Runs `line` and the loop until `done` holds (or a generous deadline passes).
  bool Command(std::string_view line, const std::function<bool()>& done) {
    const auto& cli = screen->CommandLine();
    screen->ShowCommandLine();
    screen->Body()->ActivateWidget(cli);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool Whois() {
    const size_t before = screen->History().BackCount() + screen->History().ForwardCount();
    const size_t logged = screen->CommandLine()->RawLog().size();
    return Command(std::string("whois ") + FakeLivePds::kDid,
                   [this, logged] {
                     const auto& log = screen->CommandLine()->RawLog();
                     return screen->IdentityShown() && log.size() > logged &&
                            log.back().starts_with("whois ");
                   }) &&
           before <= screen->History().BackCount() + screen->History().ForwardCount();
  }
  // Tab until the identity view has the keys (the command line pane keeps them after whois).
  bool FocusView() {
    for (int i = 0; i < 3 && !screen->IdentityPane()->Active(); ++i) Key(KeyTab);
    return screen->IdentityPane()->Active() && !screen->CommandLine()->Active();
  }
  bool Key(int64_t key, int64_t mods = ModNone, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  std::string Text() const {
    const auto& doc = screen->IdentityPane()->Document();
    return doc ? doc->Text() : std::string();
  }
  std::string Screen() {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  }

  FakeLivePds pds;
  testing_support::TempDir dir;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(IdentityView, WhoisOpensTheViewAndTheLogKeepsItsLinesAndASummary) {
  Identity f;
  ASSERT_TRUE(f.Whois());
  const std::string did = FakeLivePds::kDid;
  const auto& pane = f.screen->IdentityPane();
  EXPECT_EQ(f.screen->Body()->Widgets()[0]->Id(), "home.layout.identity");
  // The command line pane keeps the keys it had; Tab reaches the view.
  EXPECT_TRUE(f.screen->CommandLine()->Active());
  EXPECT_FALSE(pane->Active());
  EXPECT_TRUE(f.FocusView());
  EXPECT_EQ(pane->Header(), std::vector<std::string>{did});
  EXPECT_TRUE(f.Text().starts_with("DID: " + did + "\n")) << f.Text();
  EXPECT_NE(f.Text().find("\nPDS: "), std::string::npos) << f.Text();
  // Every line in the log as before, then the summary.
  const auto& log = f.screen->CommandLine()->RawLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "DID: " + did), log.end());
  EXPECT_EQ(log.back().rfind("whois " + did + ": " + did + ", handle ", 0), 0u) << log.back();
  // On screen at 80x24: the view's frame and its first line, the summary as the log's last.
  const std::string shown = f.Screen();
  EXPECT_NE(shown.find("identity"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DID: " + did), std::string::npos) << shown;
  EXPECT_NE(shown.find("whois " + did + ": "), std::string::npos) << shown;
}

TEST(IdentityView, ItScrollsSearchesAndCopies) {
  Identity f(12);
  ASSERT_TRUE(f.Whois());
  const auto& pane = f.screen->IdentityPane();
  ASSERT_TRUE(f.FocusView());
  // A search typed takes Backspace for its text.
  ASSERT_TRUE(f.Key(KeyRune, ModNone, U'/'));
  for (char32_t c : {U'P', U'D', U'X'}) f.Key(KeyRune, ModNone, c);
  ASSERT_TRUE(f.Key(KeyBackspace2));
  EXPECT_TRUE(f.screen->IdentityShown());
  f.Key(KeyRune, ModNone, U'S');
  ASSERT_TRUE(f.Key(KeyEnter));
  EXPECT_EQ(pane->Query(), "PDS");
  EXPECT_FALSE(pane->Matches().empty());
  // Down scrolls when there is more than fits (the answer at 80x24 is longer than the pane).
  ASSERT_GT(pane->Document()->LineCount(), pane->DocumentRows());
  ASSERT_TRUE(f.Key(KeyHome));
  EXPECT_TRUE(f.Key(KeyDown));
  EXPECT_EQ(pane->Top(), 1);
  // y copies the DID, Y the whole answer.
  ASSERT_TRUE(f.Key(KeyRune, ModNone, U'y'));
  EXPECT_EQ(f.screen->CommandLine()->RawLog().back(),
            std::string("Copied ") + FakeLivePds::kDid + " to the clipboard");
  ASSERT_TRUE(f.Key(KeyRune, ModNone, U'Y'));
  EXPECT_EQ(f.screen->CommandLine()->RawLog().back(),
            "Copied the identity of " + std::string(FakeLivePds::kDid) + " (" +
                std::to_string(f.Text().size()) + " bytes) to the clipboard");
}

TEST(IdentityView, BackAndForwardGoThroughIt) {
  Identity f(12);  // short: the answer scrolls
  ASSERT_TRUE(f.Command(std::string("getpds ") + FakeLivePds::kDid,
                        [&] { return !f.screen->LoadInProgress() && f.screen->ActivePds(); }));
  ASSERT_TRUE(f.Key(KeyRight));
  ASSERT_EQ(f.screen->CurrentView(), ScreenHome::View::Collection);
  ASSERT_TRUE(f.Whois());
  const auto& pane = f.screen->IdentityPane();
  ASSERT_TRUE(f.FocusView());
  ASSERT_TRUE(pane->ScrollTo(2));
  const int64_t top = pane->Top();
  ASSERT_EQ(top, 2);

  EXPECT_TRUE(f.Key(KeyBackspace2));
  EXPECT_FALSE(f.screen->IdentityShown());
  EXPECT_EQ(f.screen->CurrentView(), ScreenHome::View::Collection);
  EXPECT_EQ(f.screen->Body()->Widgets()[0]->Id(), "home.layout.collection");
  EXPECT_TRUE(f.Key(KeyRight, ModAlt));
  EXPECT_TRUE(f.screen->IdentityShown());
  EXPECT_EQ(pane->Top(), top);
  EXPECT_EQ(pane->Header(), std::vector<std::string>{FakeLivePds::kDid});
  // Left at the left edge is a step back too.
  ASSERT_TRUE(f.Key(KeyLeft));
  EXPECT_FALSE(f.screen->IdentityShown());
  EXPECT_EQ(f.screen->Body()->Widgets()[0]->Id(), "home.layout.collection");
}

TEST(IdentityView, WithNothingBehindLeftGoesToTheListing) {
  Identity f;
  ASSERT_TRUE(f.Whois());
  EXPECT_EQ(f.screen->History().BackCount(), 0u);  // nothing was loaded before
  ASSERT_TRUE(f.FocusView());
  ASSERT_TRUE(f.Key(KeyLeft));
  EXPECT_FALSE(f.screen->IdentityShown());
  EXPECT_EQ(f.screen->Body()->Widgets()[0], f.screen->Columns());
}

}  // namespace
}  // namespace kelpo

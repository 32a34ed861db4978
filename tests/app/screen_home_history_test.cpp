// Back and forward on the home screen (simulation terminal): Backspace and Alt+Left go back,
// Alt+Right forward, each view coming back with its cursor and scroll; a new view cuts the
// forward list; going back across a load shows the earlier account again; Left out of a
// view is a step back; the command line pane keeps Backspace for its line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "data/models/pds_fetch.h"
#include "data/repo_changes.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_simple_list.h"
#include "widgets/changes_view.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";
constexpr const char* kPlcDid = "did:plc:kelpofixture22222222222a";
constexpr const char* kWebDid = "did:web:fixture.example.com";

using View = ScreenHome::View;

struct Home {
  // `diffs`: identifiers name a pair of diffs fixtures, the new file compared with the old.
  explicit Home(bool diffs = false) {
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(80, 24);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    if (diffs) {
      options.fetch = [](std::string_view id, const FetchOptions&) {
        const std::string base =
            std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs/" + std::string(id);
        PdsFetchResult got = LoadPdsFromCar(base + ".new.car");
        if (got.pds) {
          got.pds->sinceLastLook = std::make_shared<ChangesSinceLastLook>(
              CompareWithEarlierCopy(base + ".old.car", base + ".new.car"));
        }
        return got;
      };
    } else {
      options.fetch = [](std::string_view id, const std::function<bool()>&) {
        return LoadPdsFromCar(kRepos + "/" + std::string(id) + ".car");
      };
    }
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }
  bool Key(int64_t key, int64_t mods = ModNone, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  bool Back() { return Key(KeyBackspace2); }
  bool AltLeft() { return Key(KeyLeft, ModAlt); }
  bool Forward() { return Key(KeyRight, ModAlt); }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    const bool wasActive = cli->Active();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(wasActive && screen->Body()->Contains(cli));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string Did() const { return screen->ActivePds()->AccountDid().String(); }
  std::string Title() { return screen->Listing()->List().Title(); }

  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(ScreenHomeHistory, BackAndForwardBringEachViewBackWithItsCursorAndScroll) {
  Home h;
  h.Command("getpds deep-mst");
  ASSERT_TRUE(h.Key(KeyRight));
  ASSERT_EQ(h.screen->CurrentView(), View::Collection);
  for (int i = 0; i < 40; ++i) h.Key(KeyDown);
  const int64_t cursor = h.screen->KeyPane()->Current();
  const int64_t top = h.screen->KeyPane()->Top();
  ASSERT_EQ(cursor, 40);
  ASSERT_GT(top, 0);
  ASSERT_TRUE(h.Key(KeyEnter));  // the record pane takes the keys
  const std::string record = h.screen->RecordView()->Header()[0];
  h.Command("commit");
  ASSERT_EQ(h.screen->CurrentView(), View::Commit);

  // Back: the collection view as it was left.
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->KeyPane()->Current(), cursor);
  EXPECT_EQ(h.screen->KeyPane()->Top(), top);
  EXPECT_TRUE(h.screen->RecordView()->Active());
  EXPECT_FALSE(h.screen->KeyPane()->Active());
  EXPECT_EQ(h.screen->RecordView()->Header()[0], record);
  // Alt+Left as Backspace: the listing.
  EXPECT_TRUE(h.AltLeft());
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_TRUE(h.screen->Listing()->Active());
  EXPECT_FALSE(h.Back());  // nothing before the first view
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);

  // Forward twice: the collection at its place, then the commit.
  EXPECT_TRUE(h.Forward());
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->KeyPane()->Current(), cursor);
  EXPECT_EQ(h.screen->KeyPane()->Top(), top);
  EXPECT_TRUE(h.Forward());
  EXPECT_EQ(h.screen->CurrentView(), View::Commit);
  EXPECT_EQ(h.screen->RecordView()->Title(), "commit");
  EXPECT_FALSE(h.Forward());
}

TEST(ScreenHomeHistory, ANewViewCutsTheForwardList) {
  Home h;
  h.Command("getpds two-collections");
  ASSERT_TRUE(h.Key(KeyRight));
  h.Command("commit");
  ASSERT_TRUE(h.Back());
  ASSERT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->History().ForwardCount(), 1u);
  h.Command("show app.bsky.feed.post");
  EXPECT_EQ(h.screen->History().ForwardCount(), 0u);
  EXPECT_FALSE(h.Forward());
  EXPECT_EQ(h.screen->ViewedCollection(), "app.bsky.feed.post");
  // Back goes to the collection the show replaced, then the listing.
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->ViewedCollection(), "app.bsky.actor.profile");
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
}

TEST(ScreenHomeHistory, GoingBackAcrossALoadShowsTheEarlierAccountAgain) {
  Home h;
  h.Command("getpds two-collections");
  const std::string firstTitle = h.Title();
  const RepoSnapshot* first = h.screen->ActivePds().get();
  ASSERT_TRUE(h.Key(KeyDown));  // app.bsky.feed.post
  ASSERT_TRUE(h.Key(KeyRight));
  ASSERT_TRUE(h.Key(KeyDown));
  h.Command("getpds unusual-rkeys");
  ASSERT_EQ(h.Did(), kWebDid);
  ASSERT_EQ(h.screen->CurrentView(), View::Listing);
  const std::string secondTitle = h.Title();
  ASSERT_NE(firstTitle, secondTitle);

  // The collection view of the first account, from the snapshot seen then.
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.Did(), kPlcDid);
  EXPECT_EQ(h.screen->ActivePds().get(), first);
  EXPECT_EQ(h.Title(), firstTitle);
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->ViewedCollection(), "app.bsky.feed.post");
  EXPECT_EQ(h.screen->KeyPane()->Current(), 1);
  EXPECT_EQ(h.screen->RecordView()->Header()[0],
            std::string("at://") + kPlcDid + "/app.bsky.feed.post/3lbc2bbbbbb2a");
  // Within that account no other load happens: back to its listing.
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_EQ(h.screen->Listing()->GetSelectedItem(), "app.bsky.feed.post");
  EXPECT_EQ(h.screen->ActivePds().get(), first);

  // Forward across the load again: the second account's listing.
  EXPECT_TRUE(h.Forward());
  EXPECT_EQ(h.Did(), kPlcDid);
  EXPECT_TRUE(h.Forward());
  EXPECT_EQ(h.Did(), kWebDid);
  EXPECT_EQ(h.Title(), secondTitle);
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_FALSE(h.Forward());
}

TEST(ScreenHomeHistory, LeftOutOfAViewIsAStepBack) {
  Home h;
  h.Command("getpds two-collections");
  ASSERT_TRUE(h.Key(KeyDown));
  ASSERT_TRUE(h.Key(KeyRight));
  ASSERT_TRUE(h.Key(KeyDown));
  ASSERT_TRUE(h.Key(KeyLeft));  // the collection's own way back
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_EQ(h.screen->History().BackCount(), 0u);
  EXPECT_TRUE(h.Forward());
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->KeyPane()->Current(), 1);

  // From a collection opened by show over the commit view, Left still goes to the listing:
  // a view change, so Backspace then comes back to the collection.
  h.Command("commit");
  h.Command("show app.bsky.actor.profile");
  ASSERT_TRUE(h.Key(KeyLeft));
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->ViewedCollection(), "app.bsky.actor.profile");
  EXPECT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Commit);
}

TEST(ScreenHomeHistory, TheChangesViewComesBackAtItsRowAndClosingItIsAStepBack) {
  Home h(true);
  h.Command("getpds mixed");
  h.Command("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  ASSERT_TRUE(h.Key(KeyDown));
  ASSERT_TRUE(h.Key(KeyDown));
  ASSERT_EQ(h.screen->ChangesPane()->Cursor(), 2);
  EXPECT_TRUE(h.Back());
  EXPECT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_TRUE(h.Forward());
  ASSERT_TRUE(h.screen->ChangesShown());
  EXPECT_EQ(h.screen->ChangesPane()->Cursor(), 2);
  EXPECT_TRUE(h.screen->ChangesPane()->Active());
  // q closes it as before, a step back: forward opens it again.
  ASSERT_TRUE(h.Key(KeyRune, ModNone, U'q'));
  EXPECT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.screen->History().BackCount(), 0u);
  EXPECT_TRUE(h.Forward());
  EXPECT_TRUE(h.screen->ChangesShown());
}

TEST(ScreenHomeHistory, TheListingComesBackWithItsKeptFilter) {
  Home h;
  h.Command("getpds two-collections");
  h.Command("commit");
  ASSERT_TRUE(h.Back());  // something behind, so that Backspace could go back
  ASSERT_TRUE(h.Key(KeyRune, ModNone, U'/'));
  for (char32_t c : {U'p', U'o', U's', U't', U'x'}) h.Key(KeyRune, ModNone, c);
  ASSERT_TRUE(h.Back());  // edits the filter being typed
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  ASSERT_TRUE(h.Key(KeyEnter));
  ASSERT_EQ(h.screen->Listing()->GetAllItems(), std::vector<std::string>{"app.bsky.feed.post"});
  h.Command("commit");
  ASSERT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_EQ(h.screen->Listing()->GetAllItems(), std::vector<std::string>{"app.bsky.feed.post"});
  h.sim->Clear();
  h.screen->Draw();
  EXPECT_NE(h.sim->ScreenText().find("/post"), std::string::npos) << h.sim->ScreenText();
  // Esc drops it as it drops any kept filter.
  ASSERT_TRUE(h.Key(KeyEsc));
  EXPECT_EQ(h.screen->Listing()->GetAllItems().size(), 2u);
}

TEST(ScreenHomeHistory, TheRecordPaneComesBackWithItsCursorRow) {
  Home h;
  h.Command("getpds two-collections");
  h.Command("show app.bsky.feed.post/3lbc2aaaaaa2a");
  ASSERT_TRUE(h.screen->RecordView()->Active());
  ASSERT_TRUE(h.Key(KeyDown));
  ASSERT_TRUE(h.Key(KeyDown));
  const int64_t cursor = h.screen->RecordView()->Cursor();
  ASSERT_EQ(cursor, 2);
  h.Command("commit");
  ASSERT_EQ(h.screen->RecordView()->Cursor(), 0);
  ASSERT_TRUE(h.Back());
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->RecordView()->Cursor(), cursor);
  EXPECT_TRUE(h.screen->RecordView()->Active());
}

TEST(ScreenHomeHistory, TheCommandLinePaneKeepsBackspaceAndAltKeysForItsLine) {
  Home h;
  h.Command("getpds two-collections");
  ASSERT_TRUE(h.Key(KeyRight));
  const auto& cli = h.screen->CommandLine();
  h.screen->ShowCommandLine();
  h.screen->Body()->ActivateWidget(cli);
  cli->SetValue("shox");
  h.Back();
  h.AltLeft();
  EXPECT_EQ(cli->Value(), "sho");
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
}

}  // namespace
}  // namespace kelpo

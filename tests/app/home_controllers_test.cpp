// The home screen as the host of its controllers: what a controller registers (commands, keys)
// is dispatched, and every change of the snapshot on display reaches the controllers once,
// whoever made it (a download, the cache, a follow's newer commit).
#include <gtest/gtest.h>

#include <algorithm>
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
#include "widgets/changes_view.h"
#include "widgets/json_content.h"
#include "widgets/list_with_help.h"

namespace kelpo {
namespace {

const std::string kDiffs = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";

// Identifiers name a pair of diffs fixtures: "<pair>" downloads the pair's new file, compared
// with its old one.
struct Home {
  Home() {
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(100, 30);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    options.fetch = [this](std::string_view id, const FetchOptions&) {
      ++fetches;
      const std::string downloaded = kDiffs + "/" + std::string(id) + ".new.car";
      PdsFetchResult got = LoadPdsFromCar(downloaded);
      if (got.pds) {
        got.pds->sinceLastLook = std::make_shared<ChangesSinceLastLook>(
            CompareWithEarlierCopy(kDiffs + "/" + std::string(id) + ".old.car", downloaded));
      }
      return got;
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }

  bool Key(int64_t key, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, ModNone));
  }
  void Type(std::string_view text) {
    for (char c : text) Key(KeyRune, static_cast<char32_t>(c));
  }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app->RunPostedClosures();
    ASSERT_FALSE(screen->LoadInProgress());
  }
  size_t Logged(std::string_view start) const {
    const auto& log = screen->CommandLine()->RawLog();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.rfind(start, 0) == 0;
    }));
  }
  bool CliShown() const { return screen->Body()->Contains(screen->CommandLine()); }

  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
  int fetches = 0;
};

TEST(HomeControllers, ACommandRegisteredThroughTheHostRunsWithItsWordsAndIsListedByHelp) {
  Home h;
  std::vector<std::vector<std::string>> runs;
  HomeHost& host = *h.screen;
  host.AddCommand("probe", [&](const std::vector<std::string>& words) {
    runs.push_back(words);
    return true;
  });
  // A name already taken stays with its controller.
  int stolen = 0;
  host.AddCommand("getpds", [&](const std::vector<std::string>&) { return ++stolen, true; });

  h.Command("probe one two");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"probe", "one", "two"}));

  h.Command("getpds mixed");
  EXPECT_EQ(stolen, 0);
  EXPECT_EQ(h.fetches, 1);

  // help lists it after the commands of the controllers, by its name.
  h.Command("help");
  const auto& log = h.screen->CommandLine()->RawLog();
  auto whois = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("  whois "); });
  auto probe = std::find(log.begin(), log.end(), "  probe");
  EXPECT_NE(probe, log.end());
  EXPECT_LT(whois, probe);
}

TEST(HomeControllers, KeysRegisteredThroughTheHostComeBeforeTheTreeUntilOneTakesThem) {
  Home h;
  HomeHost& host = *h.screen;
  int seen = 0;
  bool take = true;
  host.AddKeys([&](const KeyEvent& ev) {
    if (ev.Key() != KeyF12) return false;
    ++seen;
    return take;
  });
  ASSERT_TRUE(h.CliShown());
  h.Key(KeyF12);  // taken: the pane stays
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(h.CliShown());
  take = false;
  h.Key(KeyF12);  // passed on: the screen hides the pane
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(h.CliShown());
}

TEST(HomeControllers, EveryLoadReachesTheControllersOnceThroughTheSnapshotOnDisplay) {
  Home h;
  std::vector<SnapshotChange> heard;
  h.screen->Displayed().Subscribe([&](const SnapshotChange& change) { heard.push_back(change); });

  h.Command("getpds mixed");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, SnapshotChange::Kind::Replaced);
  EXPECT_TRUE(heard[0].downloaded);
  EXPECT_EQ(h.screen->Listing()->List().Title(), heard[0].title);
  EXPECT_EQ(h.Logged("since rev "), 1u);  // the changes controller, once

  // The changes view open; the same account again, from the cache: no second since line, and
  // the explorer's listing in the view's place.
  h.Command("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  h.Command("getpds mixed");
  EXPECT_EQ(h.fetches, 1);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_FALSE(heard[1].downloaded);
  EXPECT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.screen->Body()->Widgets().front(), h.screen->Columns());
  EXPECT_EQ(h.Logged("since rev "), 1u);
  EXPECT_FALSE(h.CliShown());
}

TEST(HomeControllers, ANewerCommitOfTheAccountIsShownInPlace) {
  Home h;
  h.Command("getpds mixed");
  const auto downloaded = h.screen->ActivePds();
  ASSERT_TRUE(downloaded);
  auto older = LoadPdsFromCar(kDiffs + "/mixed.old.car");
  ASSERT_TRUE(older.pds);
  const auto advance = [&](RepoSnapshot::Ptr pds) {
    h.screen->Displayed().Set(std::move(pds), {SnapshotChange::Kind::Advanced, "", false});
  };

  // A kept filter and the highlighted collection stay; the keys are those of the new snapshot.
  h.Key(KeyRune, U'/');
  h.Type("feed");
  h.Key(KeyEnter);
  h.Key(KeyDown);
  ASSERT_EQ(h.screen->Listing()->GetSelectedItem(), "app.bsky.feed.post");
  const std::string title = h.screen->Listing()->List().Title();
  h.Command("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  advance(older.pds);
  EXPECT_EQ(h.screen->ActivePds(), older.pds);
  EXPECT_TRUE(h.screen->ChangesShown());  // an advance leaves the changes view open
  EXPECT_EQ(h.screen->Listing()->List().Title(), title);
  EXPECT_EQ(h.screen->Listing()->GetAllItems(),
            (std::vector<std::string>{"app.bsky.feed.like", "app.bsky.feed.post"}));
  EXPECT_EQ(h.screen->Listing()->GetSelectedItem(), "app.bsky.feed.post");
  EXPECT_EQ(h.screen->JsonPane()->Contents().at(1), "  \"3lbc2aaaaaa2a\",");

  // A filter that the new snapshot's collections do not match says so, as typing it does.
  h.Key(KeyRune, U'q');
  ASSERT_FALSE(h.screen->ChangesShown());
  h.Key(KeyRune, U'/');
  h.Key(KeyEsc);  // drops "feed"
  ASSERT_EQ(h.screen->Listing()->GetAllItems().size(), 4u);
  h.Key(KeyRune, U'/');
  h.Type("block");
  h.Key(KeyEnter);
  advance(downloaded);
  ASSERT_EQ(h.screen->Listing()->GetAllItems(), (std::vector<std::string>{"app.bsky.graph.block"}));
  advance(older.pds);
  EXPECT_TRUE(h.screen->Listing()->GetAllItems().empty());
  EXPECT_EQ(h.screen->JsonPane()->Contents(),
            (std::vector<std::string>{"No collection matches the filter."}));
}

}  // namespace
}  // namespace kelpo

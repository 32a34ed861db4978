// The home screen's changes: the "since rev" line after a download, the `changes` command and
// its view in the place of the upper part, on the simulation terminal. Downloads are stood in
// for by the comparison fixture pairs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
#include "widgets/list_with_help.h"

namespace kelpo {
namespace {

const std::string kDiffs = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";
const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";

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
    // "<pair>" downloads the pair's new file over its old one; "first:<pair>" the new file
    // with no earlier copy; "plain:<fixture>" a repository with no comparison at all.
    options.fetch = [](std::string_view id, const std::function<bool()>&) {
      std::string text(id);
      if (text.rfind("plain:", 0) == 0) return LoadPdsFromCar(kRepos + "/" + text.substr(6) + ".car");
      const bool first = text.rfind("first:", 0) == 0;
      if (first) text = text.substr(6);
      const std::string downloaded = kDiffs + "/" + text + ".new.car";
      PdsFetchResult got = LoadPdsFromCar(downloaded);
      if (got.pds) {
        got.pds->sinceLastLook = std::make_shared<ChangesSinceLastLook>(CompareWithEarlierCopy(
            first ? kDiffs + "/absent.car" : kDiffs + "/" + text + ".old.car", downloaded));
      }
      return got;
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }

  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    Settle();
  }
  // Loads run off the loop's thread: waits for the one running, handing its results to the
  // screen as the loop would.
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app->RunPostedClosures();
  }
  // As a user does it: F12 brings the pane back, Tab gives it the focus, the line is typed.
  void TypeCommand(std::string_view line) {
    const auto& cli = screen->CommandLine();
    if (!screen->Body()->Contains(cli)) Key(KeyF12);
    for (int i = 0; i < 4 && !cli->Active(); ++i) Key(KeyTab);
    ASSERT_TRUE(cli->Active());
    for (char c : line) Key(KeyRune, static_cast<char32_t>(c));
    Key(KeyEnter);
    Settle();
  }
  std::string Row(int64_t y) {
    sim->Clear();
    screen->Draw();
    return sim->RowText(y);
  }
  const std::vector<std::string>& Log() { return screen->CommandLine()->RawLog(); }
  const toolkit::WidgetPtr& Upper() { return screen->Body()->Widgets().front(); }

  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(ScreenHomeChanges, TheLineAfterADownloadSaysWhatChanged) {
  for (const char* id : {"mixed", "identical"}) {
    SCOPED_TRACE(id);
    Home h;
    h.Command(std::string("getpds ") + id);
    // The load's verification line comes first.
    ASSERT_EQ(h.Log().size(), 3u);
    EXPECT_EQ(h.Log()[0].rfind("signature ", 0), 0u) << h.Log()[0];
    EXPECT_EQ(h.Log()[1].rfind("Retrieved: ", 0), 0u);
    EXPECT_EQ(h.Log()[2].rfind("since rev 3lbc2xyz2222a (", 0), 0u) << h.Log()[2];
  }
  {
    // A first download logs what it always did, and nothing more.
    Home h;
    h.Command("getpds first:mixed");
    ASSERT_EQ(h.Log().size(), 2u);
    EXPECT_EQ(h.Log()[0].rfind("signature ", 0), 0u) << h.Log()[0];
    EXPECT_EQ(h.Log()[1].rfind("Retrieved: ", 0), 0u);
  }
  Home h;
  h.Command("getpds mixed");
  EXPECT_NE(h.Log().back().find(" ago): 2 created, 2 updated, 3 deleted"), std::string::npos)
      << h.Log().back();
  h.Command("getpds identical");
  EXPECT_NE(h.Log().back().find(" ago): no change"), std::string::npos) << h.Log().back();

  // A snapshot from the cache was not downloaded again: no line of its own.
  const size_t lines = h.Log().size();
  h.Command("getpds identical");
  ASSERT_EQ(h.Log().size(), lines + 1);
  EXPECT_EQ(h.Log().back().rfind("Retrieved: ", 0), 0u);

  // Nor one for a repository that was never compared.
  h.Command("getpds plain:two-collections");
  EXPECT_EQ(h.Log().back().rfind("Retrieved: ", 0), 0u);
}

TEST(ScreenHomeChanges, ChangesOpensTheViewInPlaceOfTheListingAndQClosesIt) {
  Home h;
  h.Command("getpds mixed");
  const toolkit::WidgetPtr listing = h.Upper();
  h.TypeCommand("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  EXPECT_EQ(h.Upper(), h.screen->ChangesPane());
  EXPECT_TRUE(h.screen->ChangesPane()->Active());
  EXPECT_FALSE(h.screen->CommandLine()->Active());
  EXPECT_EQ(h.screen->Body()->GetWeight(h.screen->ChangesPane()), 4);

  const ChangesView& view = *h.screen->ChangesPane();
  ASSERT_EQ(view.Rows().size(), 7u);
  EXPECT_EQ(view.Rows()[0].path, "app.bsky.actor.profile/self");
  EXPECT_EQ(view.Title().rfind("Changes since rev 3lbc2xyz2222a (", 0), 0u) << view.Title();
  EXPECT_NE(view.Title().find("2 created, 2 updated, 3 deleted (did:plc:kelpochanges"),
            std::string::npos);

  // On screen below the menu bar: the title, the first rows of the list and the versions.
  EXPECT_EQ(h.Row(1).rfind("┌Changes since rev 3lbc2xyz2222a (", 0), 0u) << h.Row(1);
  EXPECT_EQ(h.Row(2).rfind("│~ app.bsky.actor.profile/self", 0), 0u) << h.Row(2);
  EXPECT_NE(h.Row(2).find("│updated app.bsky.actor.profile/self"), std::string::npos) << h.Row(2);
  EXPECT_EQ(h.Row(3).rfind("│- app.bsky.feed.like/3lbc2bbbbbb2a", 0), 0u) << h.Row(3);

  // Keys reach the view: Down moves its cursor, s switches to columns.
  EXPECT_TRUE(h.Key(KeyDown));
  EXPECT_EQ(view.Cursor(), 1);
  EXPECT_TRUE(h.Key(KeyRune, U's'));
  EXPECT_TRUE(view.SideBySide());

  EXPECT_TRUE(h.Key(KeyRune, U'q'));
  EXPECT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.Upper(), listing);
  EXPECT_EQ(h.screen->Body()->GetWeight(listing), 4);
  EXPECT_TRUE(listing->Active());

  // Again, and a new load closes it.
  h.Command("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  h.Command("getpds identical");
  EXPECT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.Upper(), listing);
  h.Command("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  EXPECT_TRUE(h.screen->ChangesPane()->Rows().empty());
  EXPECT_NE(h.Row(2).find("no changes"), std::string::npos) << h.Row(2);
}

TEST(ScreenHomeChanges, ChangesWithNothingToShowOnlyLogs) {
  const struct {
    const char* load;  // nothing: no repository at all
    std::string log;
  } cases[] = {
      {nullptr, "No repository loaded: getpds first, then changes."},
      {"getpds plain:two-collections",
       "No changes for did:plc:kelpofixture22222222222a: only a repository downloaded with "
       "getpds is compared with its earlier copy."},
      {"opencar " /* filled below */, ""},
      {"getpds first:mixed",
       "No changes to show for did:plc:kelpochanges22222222222a: no earlier copy to compare "
       "with"},
  };
  for (const auto& c : cases) {
    std::string load = c.load ? c.load : "";
    std::string log = c.log;
    if (load == "opencar ") {
      load += kDiffs + "/mixed.new.car";
      log = "No changes for did:plc:kelpochanges22222222222a: only a repository downloaded with "
            "getpds is compared with its earlier copy.";
    }
    SCOPED_TRACE(load);
    Home h;
    if (!load.empty()) h.Command(load);
    h.Command("changes");
    EXPECT_FALSE(h.screen->ChangesShown());
    EXPECT_EQ(h.Log().back(), log);
    EXPECT_TRUE(h.screen->Body()->Contains(h.screen->CommandLine()));
  }
}

}  // namespace
}  // namespace kelpo

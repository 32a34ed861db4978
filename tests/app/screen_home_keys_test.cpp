// The home screen's keys that go where the user expects: ":" from any view into the command
// line pane's input (shown again if hidden), and q going back in the views as Left does.
// Keys are pressed as a user presses them, on the simulation terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/explorer_help.h"
#include "app/screen_home.h"
#include "data/models/pds_fetch.h"
#include "data/repo_changes.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/changes_view.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";
const std::string kDiffs = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";

using View = ScreenHome::View;

// The home screen in an App whose fetches open fixture files by name ("diff:<pair>": the
// pair's new file, compared with its old one).
struct Home {
  explicit Home(int64_t width = 80, int64_t height = 24) {
    App::Options options;
    options.terminal = [this, width, height]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(width, height);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    options.fetch = [](std::string_view id, const std::function<bool()>&) {
      const std::string text(id);
      if (!text.starts_with("diff:")) return LoadPdsFromCar(kRepos + "/" + text + ".car");
      const std::string pair = kDiffs + "/" + text.substr(5);
      PdsFetchResult got = LoadPdsFromCar(pair + ".new.car");
      if (got.pds) {
        got.pds->sinceLastLook = std::make_shared<ChangesSinceLastLook>(
            CompareWithEarlierCopy(pair + ".old.car", pair + ".new.car"));
      }
      return got;
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }

  // Draws, then hands the key to the screen, as the loop does.
  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  bool Rune(char32_t r) { return Key(KeyRune, r); }
  void Type(std::string_view text) {
    for (char c : text) Rune(static_cast<char32_t>(c));
  }
  // ":" and the line, then Enter; waits for a load the line started.
  void Colon(std::string_view line) {
    ASSERT_TRUE(Rune(U':'));
    ASSERT_TRUE(Cli().Active());
    Type(line);
    Key(KeyEnter);
    Settle();
  }
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    app->RunPostedClosures();
  }
  void Draw() {
    sim->Clear();
    screen->Draw();
  }
  toolkit::Cli& Cli() { return *screen->CommandLine(); }
  bool CliShown() { return screen->Body()->Contains(screen->CommandLine()); }
  // The command line pane's prompt row on screen (its frame's bottom edge is one row below).
  int64_t PromptRow() { return screen->Body()->GetY() + Cli().GetY() + Cli().GetH() - 1; }

  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(HomeKeys, ColonAfterALoadPutsTheTypedCommandInTheCommandLine) {
  Home h;
  // At start no pane has the keys; ":" gives them to the command line pane.
  h.Colon("getpds two-collections");
  ASSERT_NE(h.screen->ActivePds(), nullptr);
  ASSERT_FALSE(h.CliShown());  // a load hides the pane
  EXPECT_TRUE(h.screen->Listing()->Active());

  // What is typed after ":" is the command line's, not a filter of the listing.
  ASSERT_TRUE(h.Rune(U':'));
  EXPECT_TRUE(h.CliShown());
  EXPECT_TRUE(h.Cli().Active());
  EXPECT_FALSE(h.screen->Listing()->Active());
  h.Type("show app.bsky.feed.post");
  EXPECT_EQ(h.Cli().Value(), "show app.bsky.feed.post");
  h.Draw();
  // At 80 x 24 the prompt is on screen, the typed text after "> " and the cursor cell reversed.
  const int64_t prompt = h.PromptRow();
  ASSERT_LT(prompt, 24);
  EXPECT_EQ(h.sim->RowText(prompt).rfind("│> show app.bsky.feed.post ", 0), 0u)
      << h.sim->ScreenText();
  EXPECT_TRUE(h.sim->Cell(26, prompt).style.Has(AttrReverse));
  EXPECT_FALSE(h.sim->Cell(3, prompt).style.Has(AttrDim));
  // The listing gave up the keys and is drawn dim, as after Tab.
  EXPECT_TRUE(h.sim->Cell(1, 2).style.Has(AttrDim));
  h.Key(KeyEnter);
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  EXPECT_EQ(h.screen->ViewedCollection(), "app.bsky.feed.post");
  EXPECT_TRUE(h.screen->KeyPane()->Active());
  EXPECT_EQ(h.Cli().History().back(), "show app.bsky.feed.post");
}

TEST(HomeKeys, ColonReachesTheCommandLineFromEveryView) {
  // Each case puts the screen in a view; ":" then takes the next keys to the command line.
  const struct {
    const char* name;
    std::function<void(Home&)> enter;
    View view;
  } cases[] = {
      {"listing", [](Home&) {}, View::Listing},
      {"collection",
       [](Home& h) {
         h.Key(KeyDown);
         h.Key(KeyRight);
       },
       View::Collection},
      {"record",
       [](Home& h) {
         h.Key(KeyDown);
         h.Key(KeyRight);
         h.Key(KeyEnter);
       },
       View::Collection},
      {"commit", [](Home& h) { h.Colon("commit"); }, View::Commit},
      {"blobs",
       [](Home& h) {
         h.Colon("opencar " + kRepos + "/data-model.car");
         h.Colon("blobs");
       },
       View::Blobs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.Colon("getpds two-collections");
    c.enter(h);
    ASSERT_EQ(h.screen->CurrentView(), c.view);
    ASSERT_FALSE(h.CliShown());
    ASSERT_TRUE(h.Rune(U':'));
    EXPECT_TRUE(h.CliShown());
    EXPECT_TRUE(h.Cli().Active());
    // The pane that had the keys gave them up (the listing is not on screen in other views).
    if (c.view == View::Listing) {
      EXPECT_FALSE(h.screen->Listing()->Active());
    }
    EXPECT_FALSE(h.screen->KeyPane()->Active());
    EXPECT_FALSE(h.screen->RecordView()->Active());
    EXPECT_EQ(h.screen->CurrentView(), c.view);  // the view stays
    h.Type("help");
    h.Key(KeyEnter);
    EXPECT_EQ(h.Cli().History().back(), "help");
    EXPECT_EQ(h.Cli().RawLog().back().rfind("  help", 0), 0u) << h.Cli().RawLog().back();
    // Tab, as from the command line pane reached with Tab, goes round to the view's first pane.
    h.Key(KeyTab);
    EXPECT_FALSE(h.Cli().Active());
    const bool listView = c.view == View::Collection || c.view == View::Blobs;
    EXPECT_EQ(h.screen->KeyPane()->Active(), listView);
    if (c.view == View::Listing) {
      EXPECT_TRUE(h.screen->Listing()->Active());
    }
    EXPECT_EQ(h.screen->RecordView()->Active(), c.view == View::Commit);
  }

  // The changes view as well.
  Home h;
  h.Colon("getpds diff:mixed");
  h.Colon("changes");
  ASSERT_TRUE(h.screen->ChangesShown());
  ASSERT_TRUE(h.Rune(U':'));
  EXPECT_TRUE(h.Cli().Active());
  EXPECT_FALSE(h.screen->ChangesPane()->Active());
  EXPECT_TRUE(h.screen->ChangesShown());
}

TEST(HomeKeys, ColonIsTextWhereTextIsTyped) {
  Home h;
  h.Colon("getpds two-collections");
  // In the command line pane itself: part of the line (at:// URIs have one).
  h.Rune(U':');
  h.Type("show at:");
  EXPECT_EQ(h.Cli().Value(), "show at:");
  h.Key(KeyTab);  // back to the listing
  // In the listing's filter.
  ASSERT_TRUE(h.screen->Listing()->Active());
  h.Rune(U'/');
  h.Rune(U':');
  EXPECT_FALSE(h.Cli().Active());
  h.Key(KeyEsc);
  // In the key list's filter and the record pane's search.
  h.Key(KeyRight);
  ASSERT_EQ(h.screen->CurrentView(), View::Collection);
  h.Rune(U'/');
  h.Rune(U':');
  EXPECT_EQ(h.screen->KeyPane()->Filter(), ":");
  EXPECT_FALSE(h.Cli().Active());
  h.Key(KeyEsc);
  h.Key(KeyEnter);
  ASSERT_TRUE(h.screen->RecordView()->Active());
  h.Rune(U'/');
  h.Rune(U':');
  h.Key(KeyEnter);
  EXPECT_EQ(h.screen->RecordView()->Query(), ":");
  EXPECT_FALSE(h.Cli().Active());
  // In the open menu bar ":" is not the command line's either.
  h.Key(KeyEsc);
  ASSERT_TRUE(h.screen->MenuLayout()->Menu()->Active());
  h.Rune(U':');
  EXPECT_FALSE(h.Cli().Active());
  EXPECT_EQ(h.Cli().Value(), "show at:");  // the line typed earlier, untouched
}

TEST(HomeKeys, QGoesBackInTheViewsAsLeftDoesAndNeverQuits) {
  const struct {
    const char* name;
    std::function<void(Home&)> enter;
    View before;
    View after;
    bool keysAfter;  // the key list has the keys afterwards (else the listing)
  } cases[] = {
      {"collection",
       [](Home& h) {
         h.Key(KeyDown);
         h.Key(KeyRight);
       },
       View::Collection, View::Listing, false},
      {"record",
       [](Home& h) {
         h.Key(KeyDown);
         h.Key(KeyRight);
         h.Key(KeyEnter);
       },
       View::Collection, View::Collection, true},
      {"commit", [](Home& h) { h.Colon("commit"); }, View::Commit, View::Listing, false},
      {"blobs",
       [](Home& h) {
         h.Colon("opencar " + kRepos + "/data-model.car");
         h.Colon("blobs");
       },
       View::Blobs, View::Listing, false},
      {"blob's record pane",
       [](Home& h) {
         h.Colon("opencar " + kRepos + "/data-model.car");
         h.Colon("blobs");
         h.Key(KeyEnter);
       },
       View::Blobs, View::Blobs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.Colon("getpds two-collections");
    c.enter(h);
    ASSERT_EQ(h.screen->CurrentView(), c.before);
    EXPECT_TRUE(h.Rune(U'q'));
    EXPECT_EQ(h.screen->CurrentView(), c.after);
    EXPECT_EQ(h.screen->KeyPane()->Active(), c.keysAfter);
    if (c.after == View::Listing) {
      EXPECT_TRUE(h.screen->Listing()->Active());
    }
  }

  // Back from the collection to the listing, the collection highlighted, and on the listing
  // q does nothing at all.
  Home h;
  h.Colon("getpds two-collections");
  h.Key(KeyDown);
  h.Key(KeyRight);
  h.Rune(U'q');
  EXPECT_EQ(h.screen->Listing()->GetSelectedItem(), "app.bsky.feed.post");
  EXPECT_FALSE(h.Rune(U'q'));
  EXPECT_EQ(h.screen->CurrentView(), View::Listing);
  EXPECT_EQ(h.screen->Listing()->GetSelectedItem(), "app.bsky.feed.post");
}

TEST(HomeKeys, QIsTextInFiltersSearchesAndTheCommandLine) {
  Home h;
  h.Colon("getpds two-collections");
  h.Key(KeyDown);
  h.Key(KeyRight);
  h.Rune(U'/');
  h.Rune(U'q');
  EXPECT_EQ(h.screen->KeyPane()->Filter(), "q");
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  h.Key(KeyEsc);
  h.Key(KeyEnter);
  h.Rune(U'/');
  h.Rune(U'q');
  h.Key(KeyEnter);
  EXPECT_EQ(h.screen->RecordView()->Query(), "q");
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
  h.Rune(U':');
  h.Rune(U'q');
  EXPECT_EQ(h.Cli().Value(), "q");
  EXPECT_EQ(h.screen->CurrentView(), View::Collection);
}

TEST(HomeKeys, TheHelpNamesColonInEveryViewAndQWhereItGoesBack) {
  auto lines = [](View view) {
    std::vector<std::string> keys;
    for (const std::string& line : ExplorerHelpLines(view, {})) {
      if (line.starts_with("  ")) keys.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return keys;
  };
  for (View view : {View::Listing, View::Collection, View::Blobs, View::Commit}) {
    SCOPED_TRACE(static_cast<int>(view));
    const auto keys = lines(view);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ":"), 1);
    // On the list and in the record pane; the commit view has the record pane only.
    const auto qs = std::count(keys.begin(), keys.end(), "q");
    EXPECT_EQ(qs, view == View::Listing ? 0 : view == View::Commit ? 1 : 2);
  }
}

}  // namespace
}  // namespace kelpo

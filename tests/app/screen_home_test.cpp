// The home screen inside an App on the simulation terminal, with repositories fetched from
// the fixture files instead of the network.
#include "app/screen_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <functional>
#include <thread>

#include "app/app.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/text_helpers.h"
#include "toolkit/wdgt_alert.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/json_content.h"
#include "widgets/list_with_help.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;

const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";

struct Home {
  explicit Home(int64_t width = 100, int64_t height = 30) {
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
    // Identifiers name fixture files; "fail:<text>" fails with that text.
    // "slow:<name>" reports a download under way and waits for `release` or a cancellation.
    options.fetch = [this](std::string_view id, const FetchOptions& fetch) {
      ++fetches;
      std::string text(id);
      if (text.rfind("fail:", 0) == 0) return PdsFetchResult{nullptr, Fail(text.substr(5))};
      // A DID: the network is down.
      if (text.rfind("did:", 0) == 0) {
        return PdsFetchResult{nullptr, Fail(ErrorKind::Unreachable,
                                            "request failed: Failed to connect to 127.0.0.1 port "
                                            "1 after 0 ms: Couldn't connect to server")};
      }
      if (text.rfind("slow:", 0) == 0) {
        LoadProgress p;
        p.stage = LoadProgress::Stage::Downloading;
        p.bytes = 1000;
        p.totalBytes = 2000;
        if (fetch.progress) fetch.progress(p);
        auto cancelled = [&] { return fetch.cancelled && fetch.cancelled(); };
        while (!release && !cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cancelled()) return PdsFetchResult{nullptr, Fail("request cancelled")};
        text = text.substr(5);
      }
      PdsFetchResult got = LoadPdsFromCar(kRepos + "/" + text + ".car");
      if (got.pds) {
        got.pds->AtId = *atproto::ParseAtIdentifier("fixture.kelpo.test");
      }
      return got;
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }

  // Like the loop: the screen is drawn before each key.
  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  void Type(std::string_view text) {
    for (char c : text) Key(KeyRune, static_cast<char32_t>(c));
  }
  // Runs a command line in the pane, as typed, without waiting for a load it starts.
  void Submit(std::string_view line) {
    const auto& cli = screen->CommandLine();
    const bool wasActive = cli->Active();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(wasActive);
  }
  // Hands the loop's posted closures to the screen until `done` holds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Runs a command line in the pane, as typed.
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    const bool wasActive = cli->Active();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(wasActive);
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
    EXPECT_FALSE(screen->LoadInProgress()) << "the load did not end";
  }
  std::string Screen() {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  }
  const std::vector<std::string>& Log() { return screen->CommandLine()->RawLog(); }
  bool CliShown() { return screen->Body()->Contains(screen->CommandLine()); }
  std::string JsonText() {
    sim->Clear();
    screen->Draw();
    const auto& pane = *screen->JsonPane();
    std::string out;
    // The pane's own cells, below the menu row, trailing blanks dropped.
    for (int64_t y = pane.GetY() + 1; y < pane.GetY() + 1 + 6; ++y) {
      std::u32string row;
      for (int64_t x = pane.GetX(); x < sim->Size().first; ++x) row += sim->Cell(x, y).ch;
      while (!row.empty() && row.back() == U' ') row.pop_back();
      out += toolkit::EncodeUtf8(row) + "\n";
    }
    return out;
  }

  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
  std::atomic<int> fetches{0};
  std::atomic<bool> release{false};
};

TEST(ScreenHome, InitBuildsTheTreeWithNoPaneActive) {
  Home h;
  const auto& s = *h.screen;
  EXPECT_EQ(s.MenuLayout()->Id(), "home.toplayout");
  EXPECT_EQ(s.Body()->Id(), "home.layout");
  EXPECT_EQ(s.CommandLine()->Id(), "home.cli");
  EXPECT_EQ(s.Listing()->Id(), "pdslisting");
  EXPECT_EQ(s.JsonPane()->Id(), "jsoncontent");
  EXPECT_EQ(s.Dialog()->Id(), "home.alert");
  EXPECT_FALSE(s.Dialog()->Visible());
  ASSERT_EQ(s.Body()->WidgetCount(), 2);
  const auto& columns = s.Body()->Widgets()[0];
  EXPECT_EQ(columns->Id(), "home.layout.columns");
  EXPECT_EQ(s.Body()->GetWeight(columns), 4);
  EXPECT_EQ(s.Body()->GetWeight(s.CommandLine()), 1);
  EXPECT_FALSE(s.Listing()->Active());
  EXPECT_FALSE(s.CommandLine()->Active());
  EXPECT_FALSE(s.JsonPane()->Focusable());
  EXPECT_EQ(s.ActivePds(), nullptr);
  // The body below the menu row is 29 rows, shared 4 : 1 with a one-row gap.
  EXPECT_EQ(columns->GetH(), 22);
  EXPECT_EQ(s.CommandLine()->GetH(), 6);
  EXPECT_EQ(s.CommandLine()->GetY(), 23);
  EXPECT_NE(h.Screen().find("No PDS Loaded"), std::string::npos);
}

TEST(ScreenHome, F12HidesAndRestoresTheCommandLine) {
  Home h;
  EXPECT_TRUE(h.Key(KeyF12));
  EXPECT_FALSE(h.CliShown());
  EXPECT_EQ(h.screen->Body()->Widgets()[0]->GetH(), 28);
  EXPECT_TRUE(h.Key(KeyF12, 0, ModShift));
  EXPECT_TRUE(h.CliShown());
  EXPECT_EQ(h.screen->Body()->Widgets().back(), h.screen->CommandLine());
  EXPECT_EQ(h.screen->Body()->Widgets()[0]->GetH(), 22);
}

TEST(ScreenHome, CommandLineStaysOnAShortScreen) {
  // 24 rows: the pane's minimum of 6 rows is more than its 4 : 1 share of the body.
  for (int64_t rows : {24, 20, 12}) {
    SCOPED_TRACE(rows);
    Home h(80, rows);
    for (int round = 0; round < 2; ++round) {
      const auto& cli = *h.screen->CommandLine();
      const auto& columns = *h.screen->Body()->Widgets()[0];
      EXPECT_EQ(cli.GetH(), 6);
      // Body rows start below the menu bar; the prompt is the pane's last row, and the
      // pane's bottom edge the screen's last row.
      EXPECT_EQ(1 + cli.GetY() + cli.GetH() - 1, rows - 2);
      // The columns' frame ends on the row above the pane's frame.
      EXPECT_EQ(columns.GetY() + columns.GetH() + 1, cli.GetY());
      std::string shown = h.Screen();
      EXPECT_NE(h.sim->RowText(rows - 2).find("│>"), std::string::npos) << shown;
      EXPECT_EQ(h.sim->RowText(rows - 1).rfind("└", 0), 0u) << shown;
      h.Key(KeyF12);
      h.Key(KeyF12);
    }
  }
}

TEST(ScreenHome, HiddenCommandLineComesBackUnfocused) {
  Home h;
  h.Key(KeyTab);  // listing -> command line
  ASSERT_TRUE(h.screen->CommandLine()->Active());
  h.Type("getpds two-collections");
  h.Key(KeyEnter);
  h.Settle();
  EXPECT_FALSE(h.CliShown());
  h.Key(KeyF12);
  h.Key(KeyDown);
  EXPECT_TRUE(h.CliShown());
  EXPECT_FALSE(h.screen->CommandLine()->Active());
  EXPECT_TRUE(h.screen->Listing()->Active());
  EXPECT_EQ(h.screen->Listing()->SelectedIndex(), 1);
}

TEST(ScreenHome, GetPdsWithoutAnIdentifierLogsUsage) {
  Home h;
  h.Key(KeyF12);
  h.Command("getpds");
  EXPECT_EQ(h.Log(), (std::vector<std::string>{"No id given.", "Usage: 'getpds <atproto id>'"}));
  EXPECT_TRUE(h.CliShown());
  EXPECT_EQ(h.fetches, 0);
}

TEST(ScreenHome, GetPdsShowsTheCollectionsAndTheJsonFollowsTheCursor) {
  Home h;
  h.Command("getpds two-collections ignored");
  // What verifying the load found comes first.
  ASSERT_EQ(h.Log().size(), 2u);
  EXPECT_EQ(h.Log()[0].rfind("signature not checked: ", 0), 0u) << h.Log()[0];
  EXPECT_NE(h.Log()[0].find("; tree valid; 4 records, "), std::string::npos) << h.Log()[0];
  EXPECT_EQ(h.Log()[1], "Retrieved: fixture.kelpo.test (did:plc:kelpofixture22222222222a)");
  EXPECT_FALSE(h.CliShown());
  ASSERT_NE(h.screen->ActivePds(), nullptr);
  EXPECT_EQ(h.screen->Listing()->GetAllItems(),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  const std::string shown = h.Screen();
  // The title is cut to the frame with "...".
  EXPECT_NE(shown.find("┌fixture.kelpo.test (did:plc:kelpofixture2222...─┐"),
            std::string::npos) << shown;
  // The load puts the cursor on the first collection and the JSON pane shows its keys.
  EXPECT_EQ(h.screen->Listing()->SelectedIndex(), 0);
  EXPECT_EQ(h.screen->JsonPane()->Contents(),
            (std::vector<std::string>{"[", "  \"self\"", "]"}));

  EXPECT_TRUE(h.Key(KeyDown));  // activates the listing, then moves to the second item
  std::string json = h.JsonText();
  EXPECT_NE(json.find("[\n"), std::string::npos) << json;
  EXPECT_NE(json.find("  \"3lbc2aaaaaa2a\","), std::string::npos) << json;

  EXPECT_TRUE(h.Key(KeyUp));
  EXPECT_TRUE(h.Key(KeyEnter));
  json = h.JsonText();
  EXPECT_NE(json.find("  \"self\""), std::string::npos) << json;
}

TEST(ScreenHome, ALoadInProgressShowsProgressWhileKeysActAndCtrlCCancelsIt) {
  Home h;
  h.Command("getpds two-collections");
  const auto before = h.screen->ActivePds();
  const auto items = h.screen->Listing()->GetAllItems();
  h.Key(KeyF12);
  h.Submit("getpds slow:unusual-rkeys");
  ASSERT_TRUE(h.screen->LoadInProgress());
  // One line says what is happening, in the pane's top edge; the log is untouched.
  const std::string line = "getpds slow:unusual-rkeys: downloading 1.0 kB of 2.0 kB";
  ASSERT_TRUE(h.PumpUntil([&] { return h.screen->CommandLine()->Title() == line; }))
      << h.screen->CommandLine()->Title();
  EXPECT_NE(h.Screen().find("┌" + line + "─"), std::string::npos) << h.Screen();
  // The first load's verification line and its "Retrieved".
  EXPECT_EQ(h.Log().size(), 2u);

  // Keys act on what is shown meanwhile.
  h.Key(KeyF12);
  EXPECT_FALSE(h.CliShown());
  EXPECT_TRUE(h.Key(KeyDown));
  EXPECT_EQ(h.screen->Listing()->SelectedIndex(), 1);
  EXPECT_NE(h.JsonText().find("\"3lbc2aaaaaa2a\""), std::string::npos) << h.JsonText();
  h.Key(KeyF12);
  EXPECT_TRUE(h.CliShown());

  // A second load is refused; the first one goes on.
  h.Submit("getpds two-collections");
  EXPECT_EQ(h.Log().back(),
            "getpds slow:unusual-rkeys is still running; wait for it, or press Ctrl-C to cancel it");
  EXPECT_EQ(h.fetches.load(), 2);
  h.Submit("opencar " + kRepos + "/empty.car");
  EXPECT_EQ(h.Log().back(),
            "getpds slow:unusual-rkeys is still running; wait for it, or press Ctrl-C to cancel it");

  // Ctrl-C, as the loop hands it on, cancels the load; the repository shown stays.
  h.app->HandleEvent(KeyEvent(KeyCtrlC, 0, ModCtrl));
  EXPECT_EQ(h.screen->CommandLine()->Title(), "getpds slow:unusual-rkeys: cancelling");
  ASSERT_TRUE(h.PumpUntil([&] { return !h.screen->LoadInProgress(); }));
  EXPECT_EQ(h.Log().back(), "getpds slow:unusual-rkeys: cancelled");
  EXPECT_EQ(h.screen->CommandLine()->Title(), "");
  EXPECT_EQ(h.screen->ActivePds(), before);
  EXPECT_EQ(h.screen->Listing()->GetAllItems(), items);
  EXPECT_EQ(h.app->GetRepo().LoadedPDSs.count("slow:unusual-rkeys"), 0u);

  // The next load may start; when it ends, it replaces what is shown in one step.
  h.release = true;
  h.Submit("getpds slow:unusual-rkeys");
  EXPECT_EQ(h.screen->Listing()->GetAllItems(), items);
  ASSERT_TRUE(h.PumpUntil([&] { return !h.screen->LoadInProgress(); }));
  EXPECT_NE(h.screen->ActivePds(), before);
  EXPECT_EQ(h.Log().back(), "Retrieved: fixture.kelpo.test (did:web:fixture.example.com)");
  EXPECT_NE(h.screen->Listing()->GetAllItems(), items);
  EXPECT_EQ(h.app->GetRepo().LoadedPDSs.count("slow:unusual-rkeys"), 1u);
}

TEST(ScreenHome, WhenTheNetworkFailsGetPdsNamesTheLastDownloadedCopy) {
  const fs::path data = fs::temp_directory_path() / ("kelpo-offline-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  Home h;
  h.config.Set("data", data.string());
  const std::string did = "did:plc:kelpooffline222222222222";
  h.Command("getpds " + did);
  ASSERT_GE(h.Log().size(), 2u);
  EXPECT_EQ(h.Log()[h.Log().size() - 2],
            "request failed: Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to "
            "server");
  EXPECT_EQ(h.Log().back(),
            "The network is unreachable, and there is no downloaded copy of " + did + ".");

  const std::string copy = (data / (did + ".car")).string();
  fs::copy_file(kRepos + "/two-collections.car", copy);
  h.Command("getpds " + did);
  const std::string note = h.Log().back();
  EXPECT_TRUE(note.starts_with("The network is unreachable. The last downloaded copy of " + did +
                               " is " + copy + ", "))
      << note;
  EXPECT_TRUE(note.ends_with(" seconds old: 'opencar " + copy + "' opens it.") ||
              note.ends_with(" second old: 'opencar " + copy + "' opens it."))
      << note;
  fs::remove_all(data);
}

TEST(ScreenHome, SameTextWithinFreshnessIsServedFromTheCache) {
  Home h;
  h.Command("getpds two-collections");
  h.Command("getpds two-collections");
  EXPECT_EQ(h.fetches, 1);
  // The verification line of the load, then one "Retrieved" per getpds.
  ASSERT_EQ(h.Log().size(), 3u);
  EXPECT_EQ(h.Log()[2], h.Log()[1]);
}

TEST(ScreenHome, FailedFetchOnlyLogs) {
  Home h;
  h.Command("getpds two-collections");
  const auto before = h.screen->ActivePds();
  h.Key(KeyF12);
  h.Command("getpds fail:refused%d");
  EXPECT_EQ(h.Log().back(), "refused%d");
  EXPECT_EQ(h.screen->ActivePds(), before);
  EXPECT_EQ(h.screen->Listing()->GetAllItems().size(), 2u);
  // The pane was hidden by the load; a failure logged through the pane leaves it as it was.
  h.Key(KeyF12);
  h.Command("getpds fail:boom");
  EXPECT_FALSE(h.CliShown());
}

TEST(ScreenHome, OpenCarLoadsAFileAndReportsErrors) {
  Home h;
  const std::string demo = std::string(KELPO_SOURCE_DIR) + "/examples/demo.car";
  h.Command("opencar " + demo);
  ASSERT_FALSE(h.Log().empty());
  EXPECT_EQ(h.Log().back(), "Opened: " + demo + " (did:plc:kelpodemo222222222222222)");
  EXPECT_EQ(h.screen->Listing()->GetAllItems(),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.like",
                                      "app.bsky.feed.post", "app.bsky.graph.follow"}));
  EXPECT_FALSE(h.CliShown());

  h.Key(KeyF12);
  h.Command("opencar /nonexistent/file.car");
  EXPECT_EQ(h.Log().back().rfind("error opening local car: ", 0), 0u) << h.Log().back();
  h.Command("opencar " + kRepos + "/bad-block-hash.car");
  EXPECT_EQ(h.Log().back().rfind("error loading repo from car: ", 0), 0u) << h.Log().back();
  h.Command("opencar");
  EXPECT_EQ(h.Log().back(), "Usage: 'opencar <path to a .car file>'");
  // The listing still shows the demo repository.
  EXPECT_EQ(h.screen->Listing()->GetAllItems().size(), 4u);
}

TEST(ScreenHome, ToggleVimModeSwitchesJKAndWritesTheFile) {
  const fs::path file = fs::temp_directory_path() / ("kelpo-home-" + std::to_string(::getpid()) + ".yaml");
  Home h;
  h.config.SetDefault("vimMode", false);
  ASSERT_TRUE(h.config.WriteConfigAs(file.string()));
  h.Command("getpds two-collections");
  h.Key(KeyRune, U'j');
  EXPECT_EQ(h.screen->Listing()->SelectedIndex(), 0);

  // Settings > Toggle Vim Mode through the menu's hot keys.
  h.Key(KeyEsc);
  h.Key(KeyRune, U's');
  h.Key(KeyRune, U'v');
  h.Key(KeyEsc);
  EXPECT_TRUE(h.config.GetBool("vimmode"));
  std::stringstream written;
  written << std::ifstream(file).rdbuf();
  EXPECT_NE(written.str().find("vimmode: true"), std::string::npos) << written.str();
  h.Key(KeyRune, U'j');
  EXPECT_EQ(h.screen->Listing()->SelectedIndex(), 1);
  fs::remove(file);
}

TEST(ScreenHome, ExitMenuItemStopsTheApp) {
  Home h;
  ASSERT_TRUE(h.sim->InjectKey(KeyEsc));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'f'));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'x'));
  EXPECT_TRUE(h.app->Run());
  EXPECT_FALSE(h.app->Running());
}

TEST(ScreenHome, VisibleAlertTakesEveryKey) {
  Home h;
  h.screen->Dialog()->SetVisible(true);
  h.Key(KeyF12);
  EXPECT_TRUE(h.CliShown());
}

}  // namespace
}  // namespace kelpo

// F1 and `help` over the views that are not the explorer's: the identity view and the changes
// view list their own keys (under the keys that work everywhere, before the command line's
// and the commands), and the explorer's views keep theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/explorer_help.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "data/models/pds_fetch.h"
#include "data/repo_changes.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_live_pds.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/record_pane.h"
#include "widgets/help_overlay.h"
#include "widgets/key_list.h"

namespace kelpo {
namespace {

using testing::FakeLivePds;
using testing::LiveRepo;

const std::string kDiffs = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/diffs";

// The screen with the local PDS as its directory (whois) and the comparison fixture "mixed"
// as what getpds downloads (changes).
struct Help {
  // Data directory and directory host are set before the App is built, so they are already in
  // place when init() runs. The lambdas capture `this`, so a Help must stay at the address it was
  // built at.
  Help() {
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      // The raw pointer is taken before ownership passes to the App; it stays valid only as long
      // as the App keeps the terminal.
      auto t = std::make_unique<SimulationTerminal>(100, 30);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    // The identifier is ignored: whatever getpds is given, the same repository comes back.
    options.fetch = [](std::string_view, const std::function<bool()>&) {
      const std::string downloaded = kDiffs + "/mixed.new.car";
      PdsFetchResult got = LoadPdsFromCar(downloaded);
      if (got.pds) {
        // The comparison is attached only to a load that succeeded; a failed one is returned as it
        // is, with its null pds.
        got.pds->sinceLastLook = std::make_shared<ChangesSinceLastLook>(
            CompareWithEarlierCopy(kDiffs + "/mixed.old.car", downloaded));
      }
      return got;
    };
    app = std::make_unique<App>(config, std::move(options));
    EXPECT_TRUE(app->init());
  }
  // Runs a line as if typed, then pumps the loop's closures until `done` holds or 20 seconds pass.
  // `done` is tested before the first pump, so one that is already true returns with no closure
  // run. The result is a last call of `done`, so a timeout gives false.
  bool Command(std::string_view line, const std::function<bool()>& done) {
    const auto& cli = screen->CommandLine();
    // A load that succeeds hides the pane, so it has to be back in the body before it can be
    // activated.
    screen->ShowCommandLine();
    screen->Body()->ActivateWidget(cli);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      // Loads finish on another thread and reach the screen through posted closures; without this
      // call `done` could wait in vain.
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  bool Key(int64_t key, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, ModNone));
  }
  // F1's lines, the overlay closed again.
  std::vector<std::string> F1() {
    EXPECT_TRUE(Key(KeyF1));
    EXPECT_TRUE(screen->Help()->Visible());
    // A copy, taken while the overlay is still open.
    std::vector<std::string> lines = screen->Help()->Lines();
    // The overlay takes this key and closes on it, so the view below is still there for the
    // caller's next check.
    EXPECT_TRUE(Key(KeyRune, U'x'));
    EXPECT_FALSE(screen->Help()->Visible());
    return lines;
  }
  // What `help` logs.
  std::vector<std::string> HelpCommand() {
    // The log only grows here, so its old size marks where the new lines start: with 3 lines
    // before, the result begins at index 3.
    const size_t before = screen->CommandLine()->RawLog().size();
    EXPECT_TRUE(Command("help", [] { return true; }));
    const auto& log = screen->CommandLine()->RawLog();
    return {log.begin() + static_cast<std::ptrdiff_t>(before), log.end()};
  }

  // Members are destroyed in reverse order: the App goes first, while the config, the directory
  // and the local PDS it works with still exist.
  FakeLivePds pds;
  testing_support::TempDir dir;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

// True when a single line contains the text; a phrase wrapped over two lines is not found. An
// empty list gives false, so the negative checks mean something only after the list is known to
// have lines.
bool Lists(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(ViewHelp, F1OverTheIdentityViewListsItsKeys) {
  Help h;
  // Waits for both the view and the closing "whois " log line, as either may come first. The
  // emptiness test guards back().
  ASSERT_TRUE(h.Command(std::string("whois ") + FakeLivePds::kDid, [&h] {
    const auto& log = h.screen->CommandLine()->RawLog();
    return h.screen->IdentityShown() && !log.empty() && log.back().starts_with("whois ");
  }));
  const auto lines = h.F1();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (identity view)");
  EXPECT_TRUE(Lists(lines, "In the identity view"));
  EXPECT_TRUE(Lists(lines, "copy the account's DID"));
  EXPECT_TRUE(Lists(lines, "F1"));                        // the keys of every view
  EXPECT_TRUE(Lists(lines, "whois <handle or DID>"));     // and the commands
  EXPECT_FALSE(Lists(lines, "In the record pane"));       // not the explorer's
  EXPECT_FALSE(Lists(lines, "fold or unfold"));
  // `help` must log exactly what F1 shows, title line included.
  EXPECT_EQ(h.HelpCommand(), lines);
  EXPECT_TRUE(h.screen->IdentityShown());
}

TEST(ViewHelp, F1OverTheChangesViewListsItsKeysAndTheExplorersViewsKeepTheirs) {
  Help h;
  // A failed load ends with no active PDS, so it shows up here as a timeout, not as a wrong
  // listing later.
  ASSERT_TRUE(h.Command("getpds did:plc:kelpochanges22222222222a",
                        [&h] { return !h.screen->LoadInProgress() && h.screen->ActivePds(); }));
  const auto listing = h.F1();
  // The expected lines are built from the commands registered in the pane, so a new command needs
  // no change here.
  EXPECT_EQ(listing, ExplorerHelpLines(ExplorerController::View::Listing, [&h] {
              std::vector<std::string> names;
              for (const auto& c : h.screen->CommandLine()->Commands()) names.push_back(c->cmd);
              return names;
            }()));

  ASSERT_TRUE(h.Command("changes", [&h] { return h.screen->ChangesShown(); }));
  const auto lines = h.F1();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (changes view)");
  EXPECT_TRUE(Lists(lines, "On the list"));
  EXPECT_TRUE(Lists(lines, "In the versions"));
  EXPECT_TRUE(Lists(lines, "switch between the line diff and the two columns"));
  EXPECT_FALSE(Lists(lines, "collections"));
  EXPECT_TRUE(h.screen->ChangesShown());

  // Closed again: the listing's help as before.
  ASSERT_TRUE(h.Key(KeyRune, U'q'));
  ASSERT_FALSE(h.screen->ChangesShown());
  EXPECT_EQ(h.F1(), listing);
}

TEST(ViewHelp, F1OverTheBacklinksListListsItsKeys) {
  Help h;
  const std::string did = "did:plc:kelpohelpaaaaaaaaaaaaaaa";
  // The same path serves as record key, as the tail of the like's subject URI and as the argument
  // of `show`; the three must agree for the like to count as a backlink.
  const std::string post = "app.bsky.feed.post/3aaaaaaaaaaa2";
  LiveRepo repo(did);
  (void)repo.Commit({{post, LiveRepo::Post("the parent")},
                     {"app.bsky.feed.like/3aaaaaaaaab22",
                      testing::json{{"$type", "app.bsky.feed.like"},
                                    {"subject", {{"uri", "at://" + did + "/" + post}}}}}});
  const std::string car = (h.dir.Path() / "refs.car").string();
  {
    const auto bytes = repo.Car();
    // The stream is a temporary, closed and flushed at the end of this statement, before opencar
    // reads the file.
    std::ofstream(car, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_TRUE(h.Command("opencar " + car, [&h] { return !h.screen->LoadInProgress() && h.screen->ActivePds(); }));
  // Nothing is pumped here, so the record has to be open by the time Enter returns.
  ASSERT_TRUE(h.Command("show " + post, [] { return true; }));
  // The next key, 'r', is meant for the record pane, which must have the focus.
  ASSERT_TRUE(h.screen->RecordView()->Active());
  ASSERT_TRUE(h.Key(KeyRune, U'r'));
  ASSERT_TRUE(h.screen->BacklinksShown());
  const auto lines = h.F1();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (backlinks view)");
  EXPECT_TRUE(Lists(lines, "open the highlighted record"));
  EXPECT_FALSE(Lists(lines, "In the record pane"));
  EXPECT_TRUE(h.screen->BacklinksShown());
}

}  // namespace
}  // namespace kelpo

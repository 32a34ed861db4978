// Following live on the simulation terminal, against a local PDS streaming real WebSocket
// events: verified commits update the listing, the key list and the record pane in place
// with a line in the log; a forged commit, an event for another account and a dropped
// connection are handled as they should be; unfollow and a second follow stop the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "data/record_access.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_live_pds.h"
#include "support/time_zone.h"
#include "core/utf8.h"
#include "toolkit/wdgt_cli.h"
#include "widgets/changes_view.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;
using testing::FakeLivePds;
using testing::LiveRepo;

// One stage of a scripted run. Following::Run calls act once, from its script thread, and skips it
// when null. It then polls done until it returns true, so done may run many times and any side
// effect it has must allow for that.
struct Step {
  const char* name;
  std::function<void(FakeLivePds&)> act;  // on the test's own thread
  std::function<bool(ScreenHome&)> done;  // on the loop's thread
};

// Fixture joining an App on a simulated terminal to the fake PDS. The first post is committed
// before the App exists, so a later getpds finds a repo with one record. The option lambdas
// capture this, so the object has to stay at one address once constructed.
struct Following {
  Following() {
    config.Set("data", dir.Path().string());
    config.Set("plc_host", pds.Url());
    (void)pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first")}});
    App::Options options;
    // The App receives ownership of the terminal; sim is a plain pointer to the same object and
    // must not be deleted here.
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(100, 30);
      sim = t.get();
      return t;
    };
    // Keeping a second shared_ptr lets the tests inspect the screen directly, both before Run and
    // after it has returned.
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    app = std::make_unique<App>(config, std::move(options));
    EXPECT_TRUE(app->init());
  }

  // Types a line into the command line and presses Enter. It works before Run, when no loop is
  // going, and from inside a step's done, when the loop is busy running that check; in both cases
  // nobody else would run the posted closures, so it drains them itself. After 20 seconds it gives
  // up without reporting, leaving the test's own assertions to notice.
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    // Loads run off the loop's thread: waits for one that the command started, handing its
    // results to the screen as the loop would.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Searches the whole log so far, not just new lines, so a text logged in an earlier step matches
  // at once. Prefixes matter: "follow: connected to" does not match a line with "follow:
  // reconnected to".
  bool Logged(const std::string& part) const {
    for (const auto& l : screen->CommandLine()->RawLog())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string Log() const {
    std::string out;
    for (const auto& l : screen->CommandLine()->RawLog()) out += "  " + l + "\n";
    return out;
  }
  // With no document shown this gives an empty text, so a polled search in it simply fails and is
  // tried again.
  std::string RecordText() const {
    const auto& doc = screen->RecordView()->Document();
    return doc ? doc->Text() : std::string();
  }

  // Runs the loop while `steps` run one after the other; a step passes once `done` holds.
  // Returns the name of the first step that did not, or "".
  std::string Run(const std::vector<Step>& steps, std::chrono::seconds limit = 15s) {
    // Written by the script thread and read by the caller after the join, so it needs no lock.
    std::string failed;
    std::jthread script([&](std::stop_token) {
      for (const auto& step : steps) {
        if (step.act) step.act(pds);
        std::atomic<bool> ok{false};
        // The limit applies to each step, not the whole script, and counts from the return of act:
        // a sleep inside act takes nothing from the time allowed for done.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ok && std::chrono::steady_clock::now() < end) {
          // Tells a check that ran and said no from one still waiting in the loop's queue, which
          // ok alone cannot. Without it, a slow loop would collect a new closure on every pass.
          std::atomic<bool> checked{false};
          // The screen belongs to the loop, so the check is posted there instead of being called
          // from the script thread.
          app->PostToLoop([&] {
            if (step.done(*screen)) ok = true;
            checked = true;
          });
          while (!checked && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
          if (!ok) std::this_thread::sleep_for(10ms);
        }
        // Later steps build on the state left by earlier ones, so the first failure ends the
        // script and its name is the one reported.
        if (!ok) {
          failed = step.name;
          break;
        }
      }
      // Reached after a failed step as well as after the last one; without it app->Run() below
      // would go on waiting.
      app->RequestStop();
    });
    // The loop runs on the calling thread, the same one that issued the commands before Run.
    EXPECT_TRUE(app->Run());
    script.join();
    return failed;
  }

  // Members are destroyed in reverse order: the App goes first, while the server, configuration
  // and directory it was set up with still exist.
  testing_support::TempDir dir;
  ConfigStore config;
  FakeLivePds pds;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(ScreenHomeFollow, VerifiedCommitsUpdateTheViewsInPlace) {
  Following f;
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  ASSERT_TRUE(f.screen->ActivePds()) << f.Log();
  // The collection view on the one post.
  ASSERT_TRUE(f.screen->HandleKey(KeyEvent(KeyRight, 0, ModNone)));
  ASSERT_EQ(f.screen->CurrentView(), ScreenHome::View::Collection);
  f.Command("follow");
  EXPECT_EQ(f.screen->FollowedDid(), FakeLivePds::kDid);

  // Counts the keys of the collection on view: 1 for the seeded post, 2 after the create, 1 again
  // after the delete.
  auto keys = [](ScreenHome& s) { return s.KeyPane()->Model()->Size(); };
  const std::string failed = f.Run({
      {"connected", nullptr, [&](ScreenHome&) { return f.Logged("follow: connected to"); }},
      {"a post created",
       [](FakeLivePds& p) { p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}}); },
       [&](ScreenHome& s) {
         return keys(s) == 2 && f.Logged(": create app.bsky.feed.post/3aaaaaaaaaaa3");
       }},
      {"the post on screen updated",
       [](FakeLivePds& p) { p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa2", LiveRepo::Post("first, edited")}}); },
       [&](ScreenHome& s) {
         // The cursor stayed on the first post, whose new text the record pane shows.
         return s.KeyPane()->Current() == 0 && f.RecordText().find("first, edited") != std::string::npos;
       }},
      {"a new collection and a delete",
       [](FakeLivePds& p) {
         // One commit with two operations, so the key list must shrink from 2 to 1 while the
         // listing grows from one collection to two.
         p.PushCommit({{"app.bsky.graph.follow/3aaaaaaaaaaa4", LiveRepo::Post("f")},
                       {"app.bsky.feed.post/3aaaaaaaaaaa3", std::nullopt}});
       },
       [&](ScreenHome& s) {
         const auto& all = s.Listing()->GetAllItems();
         return keys(s) == 1 && all.size() == 2 && all[1] == "app.bsky.graph.follow";
       }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  // The snapshot on screen carries the newest commit and records.
  const auto& pds = *f.screen->ActivePds();
  // The snapshot's commit must name the server's latest revision, which shows that the commit
  // itself was replaced along with the records.
  EXPECT_NE(CommitJsonOf(pds).value().find(f.pds.Rev()), std::string::npos);
  EXPECT_FALSE(RecordJsonOf(pds, "app.bsky.feed.post/3aaaaaaaaaaa3"));
  EXPECT_NE(RecordJsonOf(pds, "app.bsky.graph.follow/3aaaaaaaaaaa4").value().find("\"f\""), std::string::npos);
  EXPECT_EQ(pds.GetRecordIdsFor(std::string_view("app.bsky.feed.post")).size(), 1u);
  EXPECT_EQ(f.pds.RepoRequests(), 1) << "following the snapshot shown needs no download";
}

TEST(ScreenHomeFollow, FaultsAreLoggedAndLeadToAFreshDownload) {
  Following f;
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  f.Command(std::string("follow ") + FakeLivePds::kDid);
  const std::string failed = f.Run({
      {"connected", nullptr, [&](ScreenHome&) { return f.Logged("follow: connected to"); }},
      {"another account's commit is ignored, ours applies",
       [](FakeLivePds& p) {
         LiveRepo other(FakeLivePds::kOtherDid);
         auto ev = other.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa9", LiveRepo::Post("not ours")}});
         ev.seq = p.NextSeq();
         p.PushFrame(testing::CommitFrame(ev), ev.seq);
         // Sent after the other account's commit, this one acts as a marker: once its new
         // collection makes the listing 2 long, the earlier event has already gone by, so its
         // absence from the log means it was ignored and not merely late.
         p.PushCommit({{"app.bsky.feed.like/3aaaaaaaaaaa5", LiveRepo::Post("ours")}});
       },
       [&](ScreenHome& s) {
         return s.Listing()->GetAllItems().size() == 2 && !f.Logged("3aaaaaaaaaaa9");
       }},
      {"a forged commit",
       [](FakeLivePds& p) {
         p.PushCommitEvent(p.OffRecordCommit({{"app.bsky.feed.post/3aaaaaaaaaab6", LiveRepo::Post("forged")}},
                                             testing::ForgerKey()));
       },
       [&](ScreenHome&) {
         // Both lines are required: the refusal, then the fresh download that recovers from it.
         return f.Logged("refused: commit signature") && f.Logged("downloaded at rev");
       }},
      {"a dropped connection", [](FakeLivePds& p) { p.DropConnections(); },
       [&](ScreenHome&) { return f.Logged("follow: reconnected to"); }},
      {"following goes on",
       [](FakeLivePds& p) { p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaab7", LiveRepo::Post("after")}}); },
       [&](ScreenHome& s) {
         // The seeded post plus the one just pushed make 2; had the forged post been accepted, the
         // count would be 3.
         return s.ActivePds()->GetRecordIdsFor(std::string_view("app.bsky.feed.post")).size() == 2;
       }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_FALSE(RecordJsonOf(*f.screen->ActivePds(), "app.bsky.feed.post/3aaaaaaaaaab6"));
}

TEST(ScreenHomeFollow, UnfollowAndASecondFollowStopTheFirst) {
  Following f;
  // Nothing is loaded yet, so follow without an argument has no account to fall back on.
  f.Command("follow");
  EXPECT_EQ(f.screen->CommandLine()->RawLog().back(), "Usage: 'follow [<handle|did>]'");
  f.Command("unfollow");
  EXPECT_EQ(f.screen->CommandLine()->RawLog().back(), "Not following any account.");
  f.Command("follow not..valid");
  EXPECT_EQ(f.screen->FollowedDid(), "");

  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  f.Command("follow");
  f.Command("follow");
  EXPECT_TRUE(f.Logged(std::string("follow: stopped following ") + FakeLivePds::kDid));
  // Steps whose check acts on the loop's thread: unfollow, then a commit that must not show.
  const std::string failed = f.Run({
      {"connected", nullptr, [&](ScreenHome&) { return f.Logged("follow: connected to"); }},
      {"unfollow", nullptr,
       [&](ScreenHome& s) {
         // The command runs inside the check. A second pass would find nothing followed and log
         // "Not following any account." last, so the comparison has to hold on the pass that does
         // the unfollowing.
         f.Command("unfollow");
         return s.FollowedDid().empty() &&
                s.CommandLine()->RawLog().back() == std::string("follow: stopped following ") + FakeLivePds::kDid;
       }},
      {"a commit after unfollow",
       [](FakeLivePds& p) {
         p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaab8", LiveRepo::Post("late")}});
         // A commit that must have no effect leaves nothing to poll for, so the step allows time
         // for it to arrive and the record count is checked after the run.
         std::this_thread::sleep_for(300ms);
       },
       [&](ScreenHome&) { return true; }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_EQ(f.screen->ActivePds()->GetRecordIdsFor(std::string_view("app.bsky.feed.post")).size(), 1u);
}

// #account and #identity events of the account followed: the log says what arrived, and
// whois shows the status and the identity looked up again beside its own fresh lookup.
TEST(ScreenHomeFollow, AccountAndIdentityEventsReachWhois) {
  Following f;
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  f.Command("follow");
  const std::string did = FakeLivePds::kDid;
  // done is polled, so this flag keeps whois from being sent on each pass; the count of one status
  // line at the end depends on it.
  bool asked = false;
  const std::string failed = f.Run({
      {"connected", nullptr, [&](ScreenHome&) { return f.Logged("follow: connected to"); }},
      {"the events are logged",
       [&](FakeLivePds& p) {
         // Sent ahead of the followed account's events, so by the time those are logged this one
         // has been passed over, and the later check that it left no line means something.
         p.PushFrame(testing::AccountFrame(p.NextSeq(), FakeLivePds::kOtherDid, false, "suspended"));
         p.PushFrame(testing::AccountFrame(p.NextSeq(), did, false, "deactivated"));
         p.PushFrame(testing::IdentityFrame(p.NextSeq(), did, "new.kelpo.example"));
       },
       [&](ScreenHome&) {
         return f.Logged("follow: account " + did + " is deactivated") &&
                f.Logged("follow: identity of " + did +
                         " changed: handle new.kelpo.example; looked up again: handle ");
       }},
      {"whois shows them", nullptr,
       [&](ScreenHome&) {
         if (!asked) f.Command("whois " + did);
         asked = true;
         return f.Logged("Account status (event stream, 2024-01-01T00:00:00.000Z): deactivated") &&
                f.Logged("Identity changed (event stream, 2024-01-01T00:00:00.000Z): handle new.kelpo.example");
       }},
      {"the account comes back",
       [&](FakeLivePds& p) { p.PushFrame(testing::AccountFrame(p.NextSeq(), did, true, "")); },
       [&](ScreenHome&) { return f.Logged("follow: account " + did + " is active"); }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_FALSE(f.Logged(std::string(FakeLivePds::kOtherDid) + " is suspended")) << f.Log();
  // The whois lines follow the fresh lookup's, once each.
  const auto& log = f.screen->CommandLine()->RawLog();
  const auto status = std::find_if(log.begin(), log.end(), [](const std::string& l) {
    return l.starts_with("Account status (event stream");
  });
  ASSERT_NE(status, log.end());
  EXPECT_TRUE(std::any_of(log.begin(), status, [&](const std::string& l) { return l == "DID: " + did; }));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("Account status"); }),
            1);
}

// The snapshot a follow reaches replaces the cached one, so a later getpds of the account
// shows it without a download; and `changes` shows the commits followed live.
TEST(ScreenHomeFollow, LiveCommitsReachTheCacheAndTheChangesView) {
  Following f;
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  f.Command("follow");
  const std::string post = "app.bsky.feed.post/";
  const std::string failed = f.Run({
      {"connected", nullptr, [&](ScreenHome&) { return f.Logged("follow: connected to"); }},
      {"a post created, the first one edited",
       [&](FakeLivePds& p) {
         p.PushCommit({{post + "3aaaaaaaaaaa3", LiveRepo::Post("second")}});
         p.PushCommit({{post + "3aaaaaaaaaaa2", LiveRepo::Post("first, edited")}});
         p.PushCommit({{post + "3aaaaaaaaaaa4", LiveRepo::Post("gone soon")}});
         p.PushCommit({{post + "3aaaaaaaaaaa4", std::nullopt}});
       },
       [&](ScreenHome&) { return f.Logged(": delete " + post + "3aaaaaaaaaaa4"); }},
      {"changes shows them", nullptr,
       [&](ScreenHome& s) {
         f.Command("changes");
         return s.ChangesShown();
       }},
      {"getpds shows the live snapshot", nullptr,
       [&](ScreenHome& s) {
         f.Command(std::string("getpds ") + FakeLivePds::kDid);
         return !s.ChangesShown();
       }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_EQ(f.pds.RepoRequests(), 1) << "the second getpds came from the cache";
  const RepoSnapshot& pds = *f.screen->ActivePds();
  EXPECT_EQ(pds.GetRecordIdsFor(std::string_view("app.bsky.feed.post")),
            (std::vector<std::string>{"3aaaaaaaaaaa2", "3aaaaaaaaaaa3"}));
  EXPECT_NE(RecordJsonOf(pds, post + "3aaaaaaaaaaa2").value().find("first, edited"), std::string::npos);
  EXPECT_EQ(pds.LoadedBy().String(), FakeLivePds::kDid);

  // What the changes view held: the created and the updated post, with both revisions.
  const auto& rows = f.screen->ChangesPane()->Rows();
  ASSERT_EQ(rows.size(), 2u) << f.Log();
  EXPECT_EQ(rows[0].path, post + "3aaaaaaaaaaa2");
  EXPECT_EQ(rows[0].mark, ChangeMark::Updated);
  EXPECT_NE(rows[0].before.find("\"first\""), std::string::npos);
  EXPECT_NE(rows[0].after.find("first, edited"), std::string::npos);
  EXPECT_EQ(rows[1].path, post + "3aaaaaaaaaaa3");
  EXPECT_EQ(rows[1].mark, ChangeMark::Created);
  EXPECT_TRUE(rows[1].before.empty());
  EXPECT_NE(rows[1].after.find("second"), std::string::npos);
  EXPECT_NE(f.screen->ChangesPane()->Title().find("followed live to rev " + f.pds.Rev()), std::string::npos)
      << f.screen->ChangesPane()->Title();
}

// A handle that neither DNS nor HTTPS resolves is followed through the handle resolver
// service, as getpds finds it.
TEST(ScreenHomeFollow, AHandleIsResolvedThroughTheHandleResolver) {
  Following f;
  f.pds.ClaimHandle(FakeLivePds::kResolvableHandle);
  f.config.Set("handle_resolver", f.pds.Url());
  f.Command(std::string("follow ") + FakeLivePds::kResolvableHandle);
  const std::string failed = f.Run({
      {"downloaded and connected", nullptr,
       [&](ScreenHome& s) {
         return f.Logged("follow: connected to") && s.ActivePds() &&
                s.ActivePds()->AccountDid().String() == FakeLivePds::kDid;
       }},
      {"a post created",
       [](FakeLivePds& p) { p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}}); },
       [&](ScreenHome&) { return f.Logged(": create app.bsky.feed.post/3aaaaaaaaaaa3"); }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_FALSE(f.Logged("resolving handle")) << f.Log();
}


// The row of the screen last drawn that holds `text`, -1 when none does.
int64_t RowWith(const SimulationTerminal& sim, const std::string& text) {
  for (int64_t y = 0; y < sim.Size().second; ++y) {
    if (sim.RowText(y).find(text) != std::string::npos) return y;
  }
  return -1;
}

// What the listing's bottom edge holds right-aligned, before its last line cell and corner
// (empty when the row with `text` is not that edge, or has nothing there).
std::string ListingEdgeText(ScreenHome& s, const SimulationTerminal& sim, const std::string& text) {
  const int64_t y = RowWith(sim, text);
  const int64_t w = s.Listing()->GetW();  // corners in columns 0 and w
  if (y < 0 || sim.Cell(0, y).ch != U'└' || sim.Cell(w, y).ch != U'┘' ||
      sim.Cell(w - 1, y).ch != U'─') {
    return {};
  }
  std::u32string cells;
  for (int64_t x = 1; x < w - 1; ++x) cells += sim.Cell(x, y).ch;
  return EncodeUtf8(cells.substr(std::min(cells.find_first_not_of(U'─'), cells.size())));
}

bool OnListingBottomEdge(ScreenHome& s, const SimulationTerminal& sim, const std::string& text) {
  return ListingEdgeText(s, sim, text).starts_with(text);
}

TEST(ScreenHomeFollow, TheListingsFrameShowsTheLiveStateAndTheRevOnScreen) {
  testing::ScopedTimeZone utc("UTC");
  Following f;
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  const std::string first = f.pds.Rev();
  f.Command("follow");
  std::string second;
  const std::string failed = f.Run({
      {"live at the rev downloaded", nullptr,
       [&](ScreenHome& s) { return OnListingBottomEdge(s, *f.sim, "live · rev " + first + " · "); }},
      {"a commit: its rev",
       [&](FakeLivePds& p) {
         p.PushCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}});
         second = p.Rev();
       },
       [&](ScreenHome& s) { return OnListingBottomEdge(s, *f.sim, "live · rev " + second + " · "); }},
      {"not in the collection view", nullptr,
       [&](ScreenHome& s) {
         (void)s.HandleKey(KeyEvent(KeyRight, 0, ModNone));
         return s.CurrentView() == ScreenHome::View::Collection;
       }},
      {"drawn without it", nullptr, [&](ScreenHome&) { return RowWith(*f.sim, "live · rev") < 0; }},
      {"back on the listing", nullptr,
       [&](ScreenHome& s) {
         (void)s.HandleKey(KeyEvent(KeyLeft, 0, ModNone));
         return s.CurrentView() == ScreenHome::View::Listing;
       }},
      {"the state again", nullptr,
       [&](ScreenHome& s) { return OnListingBottomEdge(s, *f.sim, "live · rev " + second); }},
      {"unfollow", nullptr,
       [&](ScreenHome& s) {
         f.Command("unfollow");
         return s.FollowedDid().empty();
       }},
      {"the frame as without a follow", nullptr,
       [&](ScreenHome&) { return RowWith(*f.sim, "live · ") < 0; }},
  });
  EXPECT_EQ(failed, "") << f.Log();
}

// A server that takes no connection: between the tries the frame says when the next one is.
TEST(ScreenHomeFollow, TheListingsFrameSaysWhenTheFollowTriesAgain) {
  struct Refusing final : atproto::WebSocketConnector {
    Result<std::unique_ptr<atproto::WebSocketStream>> Connect(const std::string&,
                                                              const atproto::CancelFn&) override {
      return Fail("connection refused");
    }
  };
  Following f;
  f.screen->SetWebSocketConnector(std::make_shared<Refusing>());
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  f.Command("follow");
  const std::string failed = f.Run({
      {"reconnecting in whole seconds", nullptr,
       [&](ScreenHome& s) {
         // "reconnecting in <n> s", n whole seconds
         const std::string shown = ListingEdgeText(s, *f.sim, "reconnecting in ");
         return shown.starts_with("reconnecting in ") && shown.ends_with(" s") &&
                shown.size() > 18 &&
                std::all_of(shown.begin() + 16, shown.end() - 2,
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
       }},
  });
  EXPECT_EQ(failed, "") << f.Log();
  EXPECT_TRUE(f.Logged("follow: cannot connect to")) << f.Log();
}

// getpds with the account's earlier copy in the data directory: an answer to the request for
// what changed that cannot be used is followed by a whole download, and the log says so.
TEST(ScreenHomeLoad, AWholeDownloadInPlaceOfWhatChangedIsLogged) {
  Following f;
  f.pds.ClaimHandle(FakeLivePds::kResolvableHandle);
  f.config.Set("handle_resolver", f.pds.Url());
  f.Command(std::string("getpds ") + FakeLivePds::kDid);
  ASSERT_TRUE(f.screen->ActivePds()) << f.Log();
  const std::string since = f.pds.Rev();
  (void)f.pds.MakeCommit({{"app.bsky.feed.post/3aaaaaaaaaaa3", LiveRepo::Post("second")}});
  f.pds.SetRepoAnswer([since](const std::string& asked) -> std::optional<FakeLivePds::RepoAnswer> {
    if (asked != since) return std::nullopt;
    return FakeLivePds::RepoAnswer{500, {'{', '}'}, "application/json"};
  });
  // The account by its handle: not in the cache, so downloaded again.
  f.Command(std::string("getpds ") + FakeLivePds::kResolvableHandle);
  EXPECT_TRUE(f.Logged("The download of what changed since rev " + since +
                       " did not work (XRPC ERROR 500); downloading the whole repository."))
      << f.Log();
  ASSERT_TRUE(f.screen->ActivePds()) << f.Log();
  EXPECT_EQ(f.screen->ActivePds()->SignedCommit()->rev, f.pds.Rev()) << f.Log();
}

}  // namespace
}  // namespace kelpo

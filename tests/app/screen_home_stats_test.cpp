// The stats command on the home screen (80 x 24 simulation terminal): the charts in the upper
// part with the largest collection's bar full, t through day, week and month, c choosing a
// collection, Backspace and q back, forward again, a load closing them, and the message
// without a repository.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/identity/syntax.h"
#include "core/utf8.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/live_repo.h"
#include "support/time_zone.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/help_overlay.h"
#include "widgets/stats_view.h"

namespace kelpo {
namespace {

using namespace std::chrono;
using testing::json;

constexpr const char* kDid = "did:plc:statsscreen22222222222222a";

std::string Tid(sys_seconds t, uint32_t clock) {
  return atproto::TID::FromParts(static_cast<uint64_t>(duration_cast<microseconds>(t.time_since_epoch()).count()),
                                 clock)
      .String();
}

struct StatsHome {
  StatsHome() {
    dir = std::filesystem::temp_directory_path() / ("kelpo-stats-screen-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    testing::LiveRepo repo(kDid);
    std::vector<testing::LiveRepo::Change> changes;
    const sys_days day = 2024y / March / 4;
    // Six likes, three posts, one profile.
    for (uint32_t i = 0; i < 6; ++i) {
      changes.push_back({"app.bsky.feed.like/" + Tid(day + hours(i), i), json{{"$type", "app.bsky.feed.like"}}});
    }
    for (uint32_t i = 0; i < 3; ++i) {
      changes.push_back({"app.bsky.feed.post/" + Tid(day + days(40) + hours(i), i), testing::LiveRepo::Post("p")});
    }
    changes.push_back({"app.bsky.actor.profile/self", json{{"$type", "app.bsky.actor.profile"}}});
    (void)repo.Commit(changes);
    car = (dir / "stats.car").string();
    const auto bytes = repo.Car();
    std::ofstream(car, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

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
    options.fetch = [](std::string_view, const std::function<bool()>&) {
      return LoadPdsFromCar(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos/two-collections.car");
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }
  ~StatsHome() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void Settle() {
    const auto end = steady_clock::now() + seconds(20);
    while ((screen->LoadInProgress() || screen->StatsCounting()) && steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(milliseconds(1));
    }
    app->RunPostedClosures();
    Draw();
  }
  void Draw() {
    sim->Clear();
    screen->Draw();
  }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(false);
    Settle();
  }
  bool Key(int64_t key, int64_t mods = ModNone, char32_t rune = 0) {
    Draw();
    const bool used = screen->HandleKey(KeyEvent(key, rune, mods));
    Settle();
    return used;
  }
  bool Rune(char32_t r) { return Key(KeyRune, ModNone, r); }
  std::string Row(int64_t y) {
    std::u32string out;
    for (int64_t x = 0; x < 80; ++x) out.push_back(sim->Cell(x, y).ch);
    return EncodeUtf8(out);
  }
  // The screen row holding `text`, or -1.
  int64_t RowWith(std::string_view text) {
    for (int64_t y = 0; y < 24; ++y) {
      if (Row(y).find(text) != std::string::npos) return y;
    }
    return -1;
  }
  const std::string& LastLog() { return screen->CommandLine()->RawLog().back(); }

  testing::ScopedTimeZone utc{"UTC0"};
  std::filesystem::path dir;
  std::string car;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(ScreenHomeStats, ChartsShowTheLargestCollectionsFullBarAndSwitchPeriodAndCollection) {
  StatsHome h;
  h.Command("stats");
  EXPECT_EQ(h.LastLog(), "No repository loaded: getpds or opencar first, then stats.");
  EXPECT_FALSE(h.screen->StatsShown());

  h.Command("opencar " + h.car);
  ASSERT_TRUE(h.screen->ActivePds());
  h.Command("stats");
  ASSERT_TRUE(h.screen->StatsShown());
  const int64_t heading = h.RowWith("Records per collection");
  ASSERT_GE(heading, 0);
  // The largest collection first, its bar reaching the count's column; the others scaled.
  const std::string likes = h.Row(heading + 1);
  EXPECT_NE(likes.find("  app.bsky.feed.like     ██"), std::string::npos) << likes;
  EXPECT_NE(likes.find("█ 6"), std::string::npos) << likes;
  const auto blocks = [](const std::string& row) {
    size_t n = 0;
    for (char32_t c : DecodeUtf8(row)) n += c == U'█';
    return n;
  };
  const std::string posts = h.Row(heading + 2);
  EXPECT_NE(posts.find("app.bsky.feed.post"), std::string::npos);
  EXPECT_EQ(blocks(posts), blocks(likes) / 2);
  EXPECT_NE(h.Row(heading + 3).find("app.bsky.actor.profile █"), std::string::npos);
  ASSERT_GE(h.RowWith("Records created per month: all collections (local time)"), 0);
  EXPECT_GE(h.RowWith("2024-03"), 0);
  EXPECT_GE(h.RowWith("2024-04"), 0);

  // t: days, then weeks, then months again.
  EXPECT_TRUE(h.Rune(U't'));
  EXPECT_GE(h.RowWith("Records created per day: all collections"), 0);
  EXPECT_GE(h.RowWith("2024-03-04"), 0);
  EXPECT_TRUE(h.Rune(U't'));
  EXPECT_GE(h.RowWith("Records created per week: all collections"), 0);
  // c: the largest collection, marked; the activity is its own.
  EXPECT_TRUE(h.Rune(U'c'));
  EXPECT_GE(h.RowWith("Records created per week: app.bsky.feed.like (local time)"), 0);
  EXPECT_GE(h.RowWith("> app.bsky.feed.like"), 0);
  // The hour and weekday charts below are its own too.
  h.screen->StatsPane()->ScrollTo(12);
  h.Draw();
  EXPECT_GE(h.RowWith("Records by hour of the day: app.bsky.feed.like (local time)"), 0);
  h.screen->StatsPane()->ScrollTo(100);
  h.Draw();
  EXPECT_GE(h.RowWith("Records by day of the week: app.bsky.feed.like (local time)"), 0);
  EXPECT_GE(h.RowWith("  Mon ██"), 0);  // 4 March 2024 was a Monday
  EXPECT_GE(h.RowWith("  Tue  0"), 0);
  h.screen->StatsPane()->ScrollTo(0);
  EXPECT_TRUE(h.Rune(U'C'));
  EXPECT_GE(h.RowWith("Records created per week: all collections"), 0);
  EXPECT_TRUE(h.Rune(U'C'));  // round to the last one
  EXPECT_GE(h.RowWith("> app.bsky.actor.profile"), 0);

  // Backspace: the listing; forward: the charts as they were.
  EXPECT_TRUE(h.Key(KeyBackspace2));
  EXPECT_FALSE(h.screen->StatsShown());
  EXPECT_TRUE(h.Key(KeyRight, ModAlt));
  ASSERT_TRUE(h.screen->StatsShown());
  EXPECT_GE(h.RowWith("Records created per week: app.bsky.actor.profile"), 0);
  // q: back again.
  EXPECT_TRUE(h.Rune(U'q'));
  EXPECT_FALSE(h.screen->StatsShown());
  EXPECT_GE(h.RowWith("app.bsky.feed.like"), 0);  // the listing
}

TEST(ScreenHomeStats, AnotherLoadClosesTheCharts) {
  StatsHome h;
  h.Command("opencar " + h.car);
  h.Command("stats");
  ASSERT_TRUE(h.screen->StatsShown());
  EXPECT_TRUE(h.Rune(U't'));  // days
  EXPECT_TRUE(h.Rune(U'c'));
  EXPECT_TRUE(h.Rune(U'c'));  // the posts
  h.Command("getpds other.example.com");
  EXPECT_FALSE(h.screen->StatsShown());
  // The charts of the account now on display.
  h.Command("stats");
  ASSERT_TRUE(h.screen->StatsShown());
  EXPECT_EQ(h.screen->StatsPane()->Model().title, "Stats did:plc:kelpofixture22222222222a: 4 records");
  // Back across the load to the first account's charts: counted again (only the figures on
  // display are kept), shown as they were left.
  EXPECT_TRUE(h.Key(KeyBackspace2));
  EXPECT_FALSE(h.screen->StatsShown());
  EXPECT_TRUE(h.Key(KeyBackspace2));
  ASSERT_TRUE(h.screen->StatsShown());
  EXPECT_EQ(h.screen->ActivePds()->AccountDid().String(), kDid);
  EXPECT_EQ(h.screen->StatsPane()->Model().title, std::string("Stats ") + kDid + ": 10 records");
  EXPECT_EQ(h.screen->StatsPane()->Model().chosen, 1);
  EXPECT_GE(h.RowWith("Records created per day: app.bsky.feed.post (local time)"), 0);
}

}  // namespace
}  // namespace kelpo

namespace kelpo {
namespace {

TEST(ScreenHomeStats, F1OverTheChartsListsTheirKeys) {
  StatsHome h;
  h.Command("opencar " + h.car);
  ASSERT_TRUE(h.screen->ActivePds());
  h.Command("stats");
  ASSERT_TRUE(h.screen->StatsShown());
  // The log ends with the count done, not with the count under way.
  EXPECT_TRUE(h.LastLog().starts_with("Counted ")) << h.LastLog();
  EXPECT_TRUE(h.LastLog().ends_with(" records of " + h.screen->ActivePds()->AccountDid().String() + "."))
      << h.LastLog();
  ASSERT_TRUE(h.Key(KeyF1));
  ASSERT_TRUE(h.screen->Help()->Visible());
  const std::vector<std::string> lines = h.screen->Help()->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (stats view)");
  const auto lists = [&](std::string_view text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(lists("records created per month, per day, per week"));
  EXPECT_TRUE(lists("stats"));
  EXPECT_FALSE(lists("In the record pane"));
  ASSERT_TRUE(h.Key(KeyRune, ModNone, U'x'));
  EXPECT_FALSE(h.screen->Help()->Visible());
  EXPECT_TRUE(h.screen->StatsShown());
}

}  // namespace
}  // namespace kelpo

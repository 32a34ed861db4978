// App on the simulation terminal: init, the loop's dispatch, Ctrl-C and Ctrl-J, resizes,
// "No screen loaded", the ticker and its end on a full queue, and runUI's restore.
#include "app/app.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "cmd/ui.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;

// Records what the App calls; optional hooks act on keys and ticks.
class RecordingScreen : public AppScreen {
 public:
  void Draw() override {
    ++draws;
    // app is null until Init, so a draw before that is counted but writes nothing.
    if (app) app->DrawText(0, 0, "home", app->Style());
  }
  Result<void> Exit() override { return Ok(); }
  std::string GetName() const override { return "recording"; }
  bool HandleKey(const KeyEvent& ev) override {
    // Stored before the hook runs, so a key whose hook stops the app or throws is still on record.
    keys.push_back(ev);
    if (onKey) onKey(ev);
    return true;
  }
  void HandleResize(const ResizeEvent& ev) override { resizes.push_back(ev.Size()); }
  void HandleTime(const TickEvent&) override {
    // Counted first, so that a hook comparing ticks with 3 sees the third tick as 3.
    ++ticks;
    if (onTick) onTick();
  }
  void Init(App& a) override {
    app = &a;
    ++inits;
  }
  void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) override {
    // Formatted at once, because the span does not own the arguments.
    logs.push_back(toolkit::FormatPrintfArgs(format, args));
  }

  App* app = nullptr;
  int inits = 0;
  int draws = 0;
  int ticks = 0;
  std::vector<KeyEvent> keys;
  std::vector<std::pair<int64_t, int64_t>> resizes;
  std::vector<std::string> logs;
  std::function<void(const KeyEvent&)> onKey;
  std::function<void()> onTick;
};

// Holds an App on a simulation terminal. The constructor does not call init(), so tests can set
// hooks first; they must call it before using sim, which is null until the terminal factory runs.
struct Harness {
  explicit Harness(std::shared_ptr<RecordingScreen> s = nullptr, int64_t width = 80,
                   int64_t height = 24)
      : screen(std::move(s)) {
    App::Options options;
    // The factory captures this, so a Harness must stay where it was built. sim is a plain pointer
    // to a terminal whose ownership passes on to the caller.
    options.terminal = [this, width, height]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(width, height);
      sim = t.get();
      return t;
    };
    // With no screen given the option stays unset, which is the case the "No screen loaded" test
    // needs.
    if (screen) options.screen = [this] { return screen; };
    app = std::make_unique<App>(config, std::move(options));
  }

  // Runs the loop; a watchdog ends it after `limit` and reports that it had to.
  bool RunWithin(std::chrono::milliseconds limit = 20000ms) {
    std::atomic<bool> fired{false};
    std::jthread guard([&](std::stop_token st) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is constantly false, so the wait returns false both on timeout and on a stop
      // request; stop_requested tells a real timeout from a normal end.
      if (!cv.wait_for(lock, st, limit, [] { return false; }) && !st.stop_requested()) {
        fired = true;
        app->RequestStop();
      }
    });
    EXPECT_TRUE(app->Run());
    guard.request_stop();
    // Joined before fired is read, so the watchdog can no longer change the answer. The stop
    // request above spares waiting out the full limit.
    guard.join();
    return !fired;
  }

  ConfigStore config;
  std::shared_ptr<RecordingScreen> screen;
  SimulationTerminal* sim = nullptr;
  // Declared last and so destroyed first, while the config it refers to still exists.
  std::unique_ptr<App> app;
};

TEST(AppTest, InitTakesOverTheTerminalAndSetsTheDefaultStyle) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen, 80, 24);
  ASSERT_TRUE(h.app->init());
  ASSERT_NE(h.sim, nullptr);
  EXPECT_TRUE(h.sim->Initialised());
  EXPECT_EQ(h.sim->DefaultStyle(), DefaultAppStyle());
  EXPECT_EQ(h.app->Style(), CellStyle().Foreground(Color::Palette(11)));
  EXPECT_EQ(&h.app->Config(), &h.config);
  EXPECT_EQ(h.app->GetRepo().BestBy, std::chrono::nanoseconds(15min));
  EXPECT_TRUE(h.app->GetRepo().LoadedPDSs.empty());
  // SetScreen: Init once, then a layout at the terminal's size; w and h stay unset.
  EXPECT_EQ(screen->inits, 1);
  EXPECT_EQ(screen->app, h.app.get());
  EXPECT_EQ(screen->resizes, (std::vector<std::pair<int64_t, int64_t>>{{80, 24}}));
  EXPECT_EQ(h.app->GetW(), 0);
  EXPECT_EQ(h.app->GetH(), 0);
  // GetSize already gives the terminal's size here, while GetW and GetH get their values from a
  // resize event, as the resize test shows.
  EXPECT_EQ(h.app->GetSize(), (std::pair<int64_t, int64_t>{80, 24}));
}

TEST(AppTest, InitErrorsNameTheStep) {
  {
    // First case: the factory itself fails, so the App is left without a terminal.
    ConfigStore config;
    App::Options options;
    options.terminal = []() -> Result<std::unique_ptr<Terminal>> {
      return Fail("standard input is not a terminal");
    };
    App app(config, options);
    auto r = app.init();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "error creating screen: standard input is not a terminal");
    EXPECT_TRUE(app.PostNowEvent());  // no terminal: nothing to post to, success
  }
  {
    // Second case: a terminal is made but its Init fails, which has to give the other message
    // prefix.
    class FailingInit : public SimulationTerminal {
     public:
      FailingInit() : SimulationTerminal(10, 5) {}
      Result<void> Init() override { return Fail("unknown terminal type"); }
    };
    ConfigStore config;
    App::Options options;
    options.terminal = []() -> Result<std::unique_ptr<Terminal>> {
      return std::make_unique<FailingInit>();
    };
    App app(config, options);
    auto r = app.init();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "error initializing screen: unknown terminal type");
  }
}

TEST(AppTest, WithoutAScreenTheLoopShowsNoScreenLoaded) {
  Harness h;
  ASSERT_TRUE(h.app->init());
  // Keys are queued before the loop starts, so their order is fixed and Ctrl-C is sure to end the
  // run.
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'x'));
  ASSERT_TRUE(h.sim->InjectKey(KeyCtrlC, 0, ModCtrl));
  ASSERT_TRUE(h.RunWithin());
  // The 18 characters include a blank at each end, so cell (1, 1) below holds the N.
  EXPECT_EQ(h.sim->RowText(1).substr(0, 18), " No screen loaded ");
  EXPECT_EQ(h.sim->Cell(1, 1).style, CellStyle());
  EXPECT_EQ(h.sim->Cell(0, 1).ch, U' ');
  EXPECT_EQ(h.sim->RowText(0), std::string(80, ' '));
  // A lower bound, because ticks during the run can add more.
  EXPECT_GE(h.sim->Shows(), 2);
  EXPECT_FALSE(h.app->Running());
}

TEST(AppTest, KeysReachTheScreenWithCtrlJAsEnterAndCtrlCEndingTheLoop) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'g'));
  ASSERT_TRUE(h.sim->InjectKey(KeyCtrlJ, 0, ModCtrl));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'j', ModAlt));
  ASSERT_TRUE(h.sim->InjectKey(KeyCtrlC, 0, ModCtrl));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'z'));  // after Ctrl-C: never handled
  ASSERT_TRUE(h.RunWithin());

  // Ticks may interleave; keys arrive in order.
  ASSERT_EQ(screen->keys.size(), 4u);
  EXPECT_EQ(screen->keys[0].Key(), KeyRune);
  EXPECT_EQ(screen->keys[0].Rune(), U'g');
  EXPECT_EQ(screen->keys[1].Key(), KeyEnter);
  EXPECT_EQ(screen->keys[1].Rune(), 0u);
  // Turning Ctrl-J into Enter also drops the Ctrl modifier; the Alt on the next key is kept.
  EXPECT_EQ(screen->keys[1].Modifiers(), ModNone);
  EXPECT_EQ(screen->keys[2].Rune(), U'j');
  EXPECT_EQ(screen->keys[2].Modifiers(), ModAlt);
  // Ctrl-C reaches the screen as well as ending the loop, which makes it the fourth key.
  EXPECT_EQ(screen->keys[3].Key(), KeyCtrlC);
  for (const auto& k : screen->keys) EXPECT_NE(k.Key(), KeyCtrlJ);
  // One clear-and-draw per event handled; none after the last one.
  EXPECT_EQ(screen->draws, 4 + screen->ticks);
  EXPECT_EQ(h.sim->RowText(0).substr(0, 4), "home");
}

TEST(AppTest, ExitFromAHandlerEndsTheLoopWithoutAnotherDraw) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  screen->onKey = [&](const KeyEvent& ev) {
    if (ev.Rune() == U'q') h.app->Exit();
  };
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'q'));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'a'));
  ASSERT_TRUE(h.RunWithin());
  ASSERT_EQ(screen->keys.size(), 1u);
  // One draw for 'q' and one for each tick; a further draw after Exit would break the equality.
  EXPECT_EQ(screen->draws, 1 + screen->ticks);
}

TEST(AppTest, ResizeSyncsStoresTheSizeAndLaysOutTheScreen) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen, 80, 24);
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.sim->Resize(100, 30));
  ASSERT_TRUE(h.sim->InjectKey(KeyCtrlC, 0, ModCtrl));
  ASSERT_TRUE(h.RunWithin());
  // Laying out the screen during init does not sync, so the single sync comes from the resize
  // event.
  EXPECT_EQ(h.sim->Syncs(), 1);
  EXPECT_EQ(h.app->GetW(), 100);
  EXPECT_EQ(h.app->GetH(), 30);
  EXPECT_EQ(screen->resizes, (std::vector<std::pair<int64_t, int64_t>>{{80, 24}, {100, 30}}));
}

TEST(AppTest, TickerDeliversTicksToTheScreen) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  // No key is queued, so the third tick has to end the run; if ticks stopped early the watchdog
  // would fire and RunWithin would return false.
  screen->onTick = [&] {
    if (screen->ticks == 3) h.app->Stop();
  };
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.RunWithin());
  EXPECT_EQ(screen->ticks, 3);
  // Stopping the loop does not by itself end the ticker.
  EXPECT_TRUE(h.app->TickerAlive());
}

TEST(AppTest, TickerEndsForGoodWhenTheQueueIsFull) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  ASSERT_TRUE(h.app->init());
  // Nobody takes events: ten ticks fill the queue, the eleventh post fails.
  for (int i = 0; i < 300 && h.app->TickerAlive(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(h.app->TickerAlive());
  EXPECT_EQ(h.sim->Queue().Size(), kEventQueueCapacity);
  // A full queue makes the post fail, unlike the case of no terminal, where it reports success.
  EXPECT_FALSE(h.app->PostNowEvent());

  while (h.sim->Queue().TryPop()) {
  }
  // The drained queue has room again, so a ticker that was merely waiting could post during this
  // pause; a size of 0 shows that it has ended.
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(h.sim->Queue().Size(), 0u);

  // The loop still redraws after every key; HandleTime is never called again.
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'a'));
  ASSERT_TRUE(h.sim->InjectKey(KeyCtrlC, 0, ModCtrl));
  ASSERT_TRUE(h.RunWithin());
  EXPECT_EQ(screen->ticks, 0);
  // With no ticks the count is exact: one draw each for 'a' and Ctrl-C.
  EXPECT_EQ(screen->draws, 2);
}

TEST(AppTest, PostEventAndPostNowEventReachTheQueue) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.app->PostEvent(KeyEvent(KeyRune, U'p', ModNone)));
  ASSERT_TRUE(h.app->PostEvent(KeyEvent(KeyCtrlC, 0, ModCtrl)));
  ASSERT_TRUE(h.RunWithin());
  // Both posted keys are recorded, the closing Ctrl-C included.
  ASSERT_EQ(screen->keys.size(), 2u);
  EXPECT_EQ(screen->keys[0].Rune(), U'p');
}

TEST(AppTest, DrawTextDecodesUtf8OneCellPerCharacterWithoutClipping) {
  Harness h(nullptr, 8, 3);
  ASSERT_TRUE(h.app->init());
  const CellStyle bold = CellStyle().Bold(true);
  // The row has 8 columns: h, é and ✓ take columns 5 to 7, and xyz falls past the right edge
  // without doing harm. Each multi-byte character fills one cell.
  h.app->DrawText(5, 2, "h\xC3\xA9\xE2\x9C\x93xyz", bold);
  EXPECT_EQ(h.sim->Cell(5, 2).ch, U'h');
  EXPECT_EQ(h.sim->Cell(6, 2).ch, U'\u00E9');
  EXPECT_EQ(h.sim->Cell(7, 2).ch, U'\u2713');
  EXPECT_EQ(h.sim->Cell(7, 2).style, bold);
  // Starting at -2, a and b fall left of the screen and c lands in column 0.
  h.app->DrawText(-2, 0, "abc", bold);
  EXPECT_EQ(h.sim->Cell(0, 0).ch, U'c');
  h.app->ClearScreen();
  EXPECT_EQ(h.sim->Cell(0, 0).ch, U' ');
  EXPECT_EQ(h.sim->Cell(0, 0).style, DefaultAppStyle());
  h.app->Sync();
  EXPECT_EQ(h.sim->Syncs(), 1);
}

TEST(AppTest, SignalEventEndsTheLoopAndIsRemembered) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  ASSERT_TRUE(h.app->init());
  // The event is posted directly, so no real signal is raised in the test process. The key queued
  // behind it must stay unhandled.
  ASSERT_TRUE(h.sim->PostEvent(SignalEvent{SIGTERM, Clock::now()}));
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'a'));
  ASSERT_TRUE(h.RunWithin());
  EXPECT_EQ(h.app->StopSignal(), SIGTERM);
  EXPECT_TRUE(screen->keys.empty());
}

TEST(AppTest, FinishedTerminalEndsTheLoop) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  // Nothing here asks the loop to stop, so it has to notice the finished terminal by itself or the
  // watchdog reports a failure.
  screen->onKey = [&](const KeyEvent&) { h.app->Cleanup(); };
  ASSERT_TRUE(h.app->init());
  ASSERT_TRUE(h.sim->InjectKey(KeyRune, U'a'));
  EXPECT_TRUE(h.RunWithin());
  EXPECT_TRUE(h.sim->Finished());
}

TEST(AppTest, RequestStopFromAnotherThreadEndsTheLoop) {
  auto screen = std::make_shared<RecordingScreen>();
  Harness h(screen);
  ASSERT_TRUE(h.app->init());
  // The delay lets the loop get going first. The thread is declared after the harness, so it is
  // joined before the App is destroyed.
  std::jthread other([&] {
    std::this_thread::sleep_for(50ms);
    h.app->RequestStop();
  });
  EXPECT_TRUE(h.RunWithin());
  EXPECT_TRUE(h.app->StopRequested());
}

TEST(AppTest, ScreenLogTakesPrintfFormats) {
  RecordingScreen screen;
  // Called through the base type to show that Log ends in the overridden LogArgs.
  AppScreen& as = screen;
  as.Log("Retrieved: %s (%s)", "alice.test", std::string("did:plc:abc"));
  // To printf, "% s" is a conversion, and here it has no argument; the test checks that the call
  // is logged, not its text.
  as.Log("100% sure");
  ASSERT_EQ(screen.logs.size(), 2u);
  EXPECT_EQ(screen.logs[0], "Retrieved: alice.test (did:plc:abc)");
}

// A simulation terminal that reports its Fini to the test after the App is gone.
class WatchedTerminal : public SimulationTerminal {
 public:
  // The flag is shared with the test because the terminal is destroyed before the test reads the
  // result.
  explicit WatchedTerminal(std::shared_ptr<bool> finished)
      : SimulationTerminal(20, 5), finished_(std::move(finished)) {}
  void Fini() override {
    *finished_ = true;
    SimulationTerminal::Fini();
  }

 private:
  std::shared_ptr<bool> finished_;
};

TEST(RunUiTest, RestoresTheTerminalOnReturnAndWhenTheLoopThrows) {
  // The first pass ends normally on Ctrl-C; the second throws from the key handler, and the
  // terminal must be restored in both.
  for (bool throwing : {false, true}) {
    auto finished = std::make_shared<bool>(false);
    WatchedTerminal* term = nullptr;
    auto screen = std::make_shared<RecordingScreen>();
    screen->onKey = [&](const KeyEvent& ev) {
      if (ev.Rune() == U'!') throw std::runtime_error("handler failed");
    };
    App::Options options;
    options.terminal = [&]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<WatchedTerminal>(finished);
      term = t.get();
      // runUI makes the App itself, so the factory is where the test can queue keys. '.' triggers
      // nothing, while '!' makes the hook throw.
      EXPECT_TRUE(t->InjectKey(KeyRune, throwing ? U'!' : U'.'));
      EXPECT_TRUE(t->InjectKey(KeyCtrlC, 0, ModCtrl));
      return t;
    };
    options.screen = [&] { return screen; };
    ConfigStore config;
    if (throwing) {
      // The extra words show that arguments do not keep the UI from running, and the handler's
      // exception has to come out of runUI rather than be swallowed.
      EXPECT_THROW((void)cmd::runUI(config, {"extra", "words"}, options), std::runtime_error);
    } else {
      EXPECT_TRUE(cmd::runUI(config, {"extra", "words"}, options));
    }
    // Compared with null but not dereferenced, since the terminal is already gone; it proves that
    // the factory ran.
    EXPECT_NE(term, nullptr);
    EXPECT_TRUE(*finished) << (throwing ? "throwing" : "returning");
  }
}

}  // namespace
}  // namespace kelpo

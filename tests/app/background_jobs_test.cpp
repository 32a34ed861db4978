// Work off the loop's thread: PostToLoop from other threads and from the loop itself, with a
// full queue and after the loop ended; background jobs with progress, results, cancellation by
// Ctrl-C and at the App's end.
#include "app/background_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;

class KeyScreen : public AppScreen {
 public:
  void Draw() override {}
  Result<void> Exit() override { return Ok(); }
  std::string GetName() const override { return "keys"; }
  bool HandleKey(const KeyEvent& ev) override {
    keys.push_back(ev.Key());
    if (onKey) onKey(ev);
    return true;
  }
  void HandleResize(const ResizeEvent&) override {}
  void HandleTime(const TickEvent&) override {}
  void Init(App&) override {}
  void LogArgs(std::string_view, std::span<const toolkit::PrintfArg>) override {}

  std::vector<int64_t> keys;
  std::function<void(const KeyEvent&)> onKey;
};

struct Loop {
  Loop() {
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(40, 10);
      sim = t.get();
      return t;
    };
    options.screen = [this] { return screen; };
    app = std::make_unique<App>(config, std::move(options));
    EXPECT_TRUE(app->init());
  }
  // Runs the loop on this thread; a watchdog stops it after `limit` and reports that it had to.
  bool RunWithin(std::chrono::milliseconds limit = 20000ms) {
    std::atomic<bool> fired{false};
    std::jthread guard([&](std::stop_token st) {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!st.stop_requested() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
      }
      if (!st.stop_requested()) {
        fired = true;
        app->RequestStop();
      }
    });
    loopThread = std::this_thread::get_id();
    EXPECT_TRUE(app->Run());
    guard.request_stop();
    return !fired;
  }

  ConfigStore config;
  std::shared_ptr<KeyScreen> screen = std::make_shared<KeyScreen>();
  SimulationTerminal* sim = nullptr;
  std::unique_ptr<App> app;
  std::thread::id loopThread;
};

TEST(PostToLoop, EveryClosureRunsOnTheLoopThreadInOrderEvenWithAFullQueue) {
  Loop l;
  // The queue is full before the loop starts: no wake-up can be posted at all.
  for (size_t i = 0; i < kEventQueueCapacity && l.sim->InjectKey(KeyRune, U'a'); ++i) {
  }
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::map<int, std::vector<int>> seen;  // touched on the loop thread only
  std::atomic<int> ran{0};
  std::atomic<bool> wrongThread{false};
  std::vector<std::jthread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        l.app->PostToLoop([&, t, i] {
          if (std::this_thread::get_id() != l.loopThread) wrongThread = true;
          seen[t].push_back(i);
          if (++ran == kThreads * kEach) l.app->Stop();
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(l.RunWithin());
  EXPECT_EQ(ran.load(), kThreads * kEach);
  EXPECT_FALSE(wrongThread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][static_cast<size_t>(i)], i);
  }
  // Posting thousands of closures never filled the queue for long enough to end the ticker.
  EXPECT_TRUE(l.app->TickerAlive());
}

TEST(PostToLoop, FromTheLoopItselfRunsAfterTheCurrentEventAndAfterTheEndIsDiscarded) {
  Loop l;
  std::vector<std::string> order;
  l.screen->onKey = [&](const KeyEvent& ev) {
    if (ev.Rune() != U'p') return;
    l.app->PostToLoop([&] {
      order.push_back("posted");
      l.app->PostToLoop([&] {
        order.push_back("posted from a closure");
        l.app->Stop();
      });
    });
    order.push_back("handler");
  };
  ASSERT_TRUE(l.sim->InjectKey(KeyRune, U'p'));
  ASSERT_TRUE(l.RunWithin());
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "posted", "posted from a closure"}));

  // The loop has ended: a post returns at once and its closure never runs.
  bool ran = false;
  l.app->PostToLoop([&] { ran = true; });
  l.app.reset();
  EXPECT_FALSE(ran);
}

TEST(BackgroundJobs, ProgressIsCoalescedAndTheResultArrivesOnTheLoop) {
  Loop l;
  std::vector<std::string> progress;
  std::string result;
  JobId id = 0;
  bool runningWhenResultArrived = false;
  BackgroundJobs::Options options;
  options.name = "count";
  options.onProgress = [&](const std::string& text) { progress.push_back(text); };
  // The loop ends once the job is gone: the job's thread queues its end after the result's
  // closure has been queued, but maybe only after that closure has run.
  std::function<void()> stopOnceGone = [&] {
    if (l.app->Jobs().Running(id)) {
      l.app->PostToLoop(stopOnceGone);
    } else {
      l.app->Stop();
    }
  };
  id = l.app->Jobs().Start(options, [&](JobContext& job) {
    for (int i = 1; i <= 1000; ++i) job.Progress(std::to_string(i));
    job.PostToLoop([&] {
      result = "done";
      runningWhenResultArrived = l.app->Jobs().Running(id);
      l.app->PostToLoop(stopOnceGone);
    });
  });
  ASSERT_TRUE(l.RunWithin());
  EXPECT_EQ(result, "done");
  // The job counts as running until its last closure has run; afterwards it is gone.
  EXPECT_TRUE(runningWhenResultArrived);
  EXPECT_FALSE(l.app->Jobs().Running(id));
  EXPECT_EQ(l.app->Jobs().Count(), 0u);
  ASSERT_FALSE(progress.empty());
  EXPECT_LT(progress.size(), 1000u) << "reports are coalesced, not queued one by one";
  EXPECT_EQ(progress.back(), "1000");
}

TEST(BackgroundJobs, CtrlCCancelsInterruptibleJobsOnlyAndQuitsWhenNoneRuns) {
  Loop l;
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> otherCancelled{false};
  std::atomic<int> started{0};
  BackgroundJobs::Options load;
  load.cancelOnInterrupt = true;
  std::string outcome;
  l.app->Jobs().Start(load, [&](JobContext& job) {
    ++started;
    auto cancelled = job.CancelFn();
    while (!cancelled()) std::this_thread::sleep_for(1ms);
    sawCancel = true;
    job.PostToLoop([&] { outcome = "cancelled"; });
  });
  // A job that Ctrl-C leaves alone; it ends only when the App does.
  l.app->Jobs().Start({}, [&](JobContext& job) {
    ++started;
    while (!job.Cancelled()) std::this_thread::sleep_for(1ms);
    otherCancelled = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (started < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(started, 2);
  l.screen->onKey = [&](const KeyEvent& ev) {
    if (ev.Rune() == U'q') {
      ASSERT_TRUE(l.sim->InjectKey(KeyCtrlC, 0, ModCtrl));
    }
  };
  ASSERT_TRUE(l.sim->InjectKey(KeyCtrlC, 0, ModCtrl));  // cancels the load
  // Once the cancelled load has ended, the next Ctrl-C ends the program.
  // It gives up when the test ends first (a failed assertion must not leave it running).
  std::jthread next([&](std::stop_token stop) {
    while (!stop.stop_requested() && l.app->Jobs().Count() != 1) std::this_thread::sleep_for(1ms);
    while (!stop.stop_requested() && !l.sim->InjectKey(KeyRune, U'q')) {
      std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(l.RunWithin());
  next.join();
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_EQ(l.screen->keys, (std::vector<int64_t>{KeyCtrlC, KeyRune, KeyCtrlC}));
  EXPECT_FALSE(otherCancelled);
  EXPECT_EQ(l.app->Jobs().Count(), 1u);
  l.app.reset();  // cancels and joins the other job
  EXPECT_TRUE(otherCancelled);
}

}  // namespace
}  // namespace kelpo

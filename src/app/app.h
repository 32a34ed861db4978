// App: the application object, owner of the terminal, the current screen and the
// repository cache, and its event loop with the 100 ms ticker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_screen.h"
#include "app/background_jobs.h"
#include "core/error.h"
#include "data/app_log.h"
#include "data/repo.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/events.h"
#include "platform/terminal/terminal.h"
#include "toolkit/widget.h"

namespace kelpo {

class ConfigStore;

class App {
 public:
  using TerminalFactory = std::function<Result<std::unique_ptr<Terminal>>()>;
  using ScreenFactory = std::function<std::shared_ptr<AppScreen>()>;

  struct Options {
    TerminalFactory terminal;  // the ncurses terminal when empty
    ScreenFactory screen;      // no screen ("No screen loaded") when empty
    Repo::Fetcher fetch;       // FetchRepoSnapshot over the configuration when empty
  };

  // `config` must outlive the App.
  App(ConfigStore& config, Options options);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the cache and the terminal, takes over the display, sets the screen and starts
  // the ticker. Errors: "error creating screen: %w", "error initializing screen: %w".
  Result<void> init();
  // The event loop; returns once the running flag is cleared. Exceptions from the screen pass.
  Result<void> Run(std::span<const std::string> args = {});
  // Makes `screen` current, runs its Init and lays it out at the terminal's size.
  void SetScreen(std::shared_ptr<AppScreen> screen);

  int64_t GetW() const { return w; }
  int64_t GetH() const { return h; }
  // The terminal's current size, asked from the terminal.
  std::pair<int64_t, int64_t> GetSize() const;

  // Posts a TickEvent stamped now; fails when the queue is full. Thread-safe.
  Result<void> PostNowEvent();
  // Posts `ev`; fails when the queue is full. Thread-safe.
  Result<void> PostEvent(TermEvent ev);
  void Sync();
  void ClearScreen();
  // Writes the characters of UTF-8 `text` into row y from column x on, no clipping.
  void DrawText(int64_t x, int64_t y, std::string_view text, CellStyle style);
  // Draws `widget` onto the terminal.
  void DrawWidget(toolkit::Widget& widget);
  void Exit() { running = false; }
  void Stop() { running = false; }
  // Restores the terminal.
  void Cleanup();

  // Thread-safe: runs `fn` on the loop's thread, after the event being handled, in the order
  // posted. Never blocks and never drops `fn` while the loop runs (at most one wake-up event
  // waits in the terminal's queue; a full queue needs none, since the loop runs what was
  // posted after every event). Called from the loop's thread it runs after the current
  // event. What is still waiting when the App ends is discarded, unrun.
  void PostToLoop(std::function<void()> fn);
  // Runs, on the calling thread, the closures posted so far: what the loop does after each
  // event. For the loop's thread only (and tests that drive a screen without the loop).
  void RunPostedClosures();
  // What the loop does with one polled event (Ctrl-C, Ctrl-J, resize, tick, signal), the
  // posted closures run afterwards. Loop's thread only.
  void HandleEvent(const TermEvent& event);
  // Work off the loop's thread (loads, lookups, downloads); see background_jobs.h.
  BackgroundJobs& Jobs() { return jobs_; }

  // Thread-safe: the loop stops after the event being handled (a wake-up event is posted).
  void RequestStop();
  bool StopRequested() const { return stopRequested_.load(); }
  // The termination signal the loop ended on, or 0.
  int StopSignal() const { return stopSignal_; }

  bool Running() const { return running; }
  bool TickerAlive() const { return tickerAlive_.load(); }
  Terminal* TScreen() const { return tScreen.get(); }
  AppScreen* Screen() const { return screen.get(); }
  Repo& GetRepo() { return repo; }
  ConfigStore& Config() { return config_; }
  CellStyle Style() const { return style; }

  std::string Name;
  std::vector<AppLog> AppLogs;

 private:
  void TickerLoop(std::stop_token stop);
  void StopTicker();

  int64_t h = 0;
  int64_t w = 0;
  bool running = false;
  std::unique_ptr<Terminal> tScreen;
  std::shared_ptr<AppScreen> screen;
  Repo repo;
  CellStyle style = DefaultAppStyle();

  ConfigStore& config_;
  Options options_;
  int stopSignal_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> tickerAlive_{false};
  std::mutex tickerMu_;
  std::condition_variable_any tickerCv_;
  std::jthread ticker_;

  std::mutex loopTasksMu_;
  std::deque<std::function<void()>> loopTasks_;
  std::atomic<bool> wakePending_{false};
  BackgroundJobs jobs_{[this](std::function<void()> fn) { PostToLoop(std::move(fn)); }};
};

// Makes the App and runs init; on failure prints "Error: <text>" on standard error and
// ends the process with status 1.
std::unique_ptr<App> NewApp(ConfigStore& config, App::Options options = {});

}  // namespace kelpo

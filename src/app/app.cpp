// App: initialisation, the event loop and the ticker.
#include "app/app.h"

#include <cstdlib>
#include <iostream>
#include <type_traits>
#include <variant>

#include "platform/config/config_store.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo {

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(100);

}  // namespace

App::App(ConfigStore& config, Options options) : config_(config), options_(std::move(options)) {}

App::~App() {
  // Jobs post to the loop until they end; they end first.
  jobs_.StopAll();
  StopTicker();
  std::lock_guard lock(loopTasksMu_);
  loopTasks_.clear();
}

void App::PostToLoop(std::function<void()> fn) {
  if (!fn) return;
  {
    std::lock_guard lock(loopTasksMu_);
    loopTasks_.push_back(std::move(fn));
  }
  // One wake-up at a time, so that posting many closures never fills the queue (a full queue
  // would end the ticker). When the queue is full the loop is busy with its events and runs
  // the closures after each of them anyway.
  if (!wakePending_.exchange(true)) {
    if (!PostEvent(OtherEvent{Clock::now()})) wakePending_ = false;
  }
}

void App::RunPostedClosures() {
  // What is posted while these run waits for the next round; its post sent a new wake-up.
  wakePending_ = false;
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(loopTasksMu_);
    tasks.swap(loopTasks_);
  }
  for (auto& task : tasks) task();
}

void App::StopTicker() {
  if (ticker_.joinable()) {
    ticker_.request_stop();
    ticker_.join();
  }
}

Result<void> App::init() {
  repo = NewRepo(&config_);
  if (options_.fetch) repo.fetch = options_.fetch;

  auto created = options_.terminal ? options_.terminal() : NewNcursesTerminal();
  if (!created) return Wrap("error creating screen", created.error());
  if (!*created) return Fail("error creating screen: no terminal");
  tScreen = std::move(*created);

  if (auto ok = tScreen->Init(); !ok) return Wrap("error initializing screen", ok.error());
  tScreen->SetStyle(style);
  tScreen->Clear();

  if (options_.screen) {
    if (auto s = options_.screen()) SetScreen(std::move(s));
  }

  tickerAlive_ = true;
  ticker_ = std::jthread([this](std::stop_token stop) { TickerLoop(stop); });
  return Ok();
}

void App::TickerLoop(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(tickerMu_);
      if (tickerCv_.wait_for(lock, stop, kTickInterval, [] { return false; }) ||
          stop.stop_requested()) {
        break;
      }
    }
    if (!PostNowEvent()) break;
  }
  tickerAlive_ = false;
}

void App::SetScreen(std::shared_ptr<AppScreen> s) {
  screen = std::move(s);
  if (!screen) return;
  screen->Init(*this);
  auto [width, height] = GetSize();
  screen->HandleResize(NewResizeEvent(width, height));
}

std::pair<int64_t, int64_t> App::GetSize() const {
  if (!tScreen) return {0, 0};
  return tScreen->Size();
}

Result<void> App::PostNowEvent() { return PostEvent(NewTickEvent()); }

Result<void> App::PostEvent(TermEvent ev) {
  if (!tScreen) return Ok();
  return tScreen->PostEvent(std::move(ev));
}

void App::Sync() {
  if (tScreen) tScreen->Sync();
}

void App::ClearScreen() {
  if (tScreen) tScreen->Clear();
}

void App::DrawText(int64_t x, int64_t y, std::string_view text, CellStyle st) {
  if (!tScreen) return;
  for (char32_t c : toolkit::DecodeUtf8(text)) {
    tScreen->SetContent(x++, y, c, {}, st);
  }
}

void App::DrawWidget(toolkit::Widget& widget) {
  if (tScreen) widget.Draw(*tScreen);
}

void App::Cleanup() {
  if (tScreen) tScreen->Fini();
}

void App::RequestStop() {
  stopRequested_ = true;
  (void)PostEvent(OtherEvent{Clock::now()});
}

Result<void> App::Run(std::span<const std::string>) {
  running = true;
  while (running && !stopRequested_) {
    if (screen) {
      tScreen->Clear();
      screen->Draw();
    } else {
      DrawText(1, 1, "No screen loaded", CellStyle());
    }
    tScreen->Show();

    // Nothing polled means the terminal has been finished: no event can come any more.
    std::optional<TermEvent> polled = tScreen->PollEvent();
    if (!polled) break;

    HandleEvent(*polled);
  }
  return Ok();
}

void App::HandleEvent(const TermEvent& event) {
  std::visit(
      [this](const auto& ev) {
        using E = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<E, TickEvent>) {
          if (screen) screen->HandleTime(ev);
        } else if constexpr (std::is_same_v<E, ResizeEvent>) {
          tScreen->Sync();
          w = ev.Width();
          h = ev.Height();
          if (screen) screen->HandleResize(ev);
        } else if constexpr (std::is_same_v<E, KeyEvent>) {
          KeyEvent key = ev;
          // Ctrl-C stops the loads in progress when there are any, the program otherwise.
          if (key.Key() == KeyCtrlC && !jobs_.CancelOnInterrupt()) running = false;
          if (key.Key() == KeyCtrlJ) key = KeyEvent(KeyEnter, 0, ModNone);
          if (screen) (void)screen->HandleKey(key);
        } else if constexpr (std::is_same_v<E, SignalEvent>) {
          stopSignal_ = ev.signo;
          running = false;
        }
      },
      event);
  RunPostedClosures();
}

std::unique_ptr<App> NewApp(ConfigStore& config, App::Options options) {
  auto app = std::make_unique<App>(config, std::move(options));
  if (auto ok = app->init(); !ok) {
    std::cerr << "Error: " << ok.error().message << std::endl;
    std::exit(1);
  }
  return app;
}

}  // namespace kelpo

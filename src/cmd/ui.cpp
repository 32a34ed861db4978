// runUI: App lifetime around the event loop.
#include "cmd/ui.h"

#include <signal.h>

#include <cstdlib>

#include "app/screen_home.h"
#include "platform/config/config_store.h"

namespace kelpo::cmd {

namespace {

// Ends the process by `signo` with its default action.
[[noreturn]] void Reraise(int signo) {
  signal(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
  std::_Exit(128 + signo);
}

}  // namespace

App::Options ProgramAppOptions() {
  App::Options options;
  options.terminal = [] { return NewNcursesTerminal(); };
  options.screen = [] { return std::make_shared<ScreenHome>(); };
  return options;
}

Result<void> runUI(ConfigStore& config, const std::vector<std::string>& args,
                   App::Options options) {
  std::unique_ptr<App> app = NewApp(config, std::move(options));
  if (!args.empty()) {
    // Queued before the loop starts, so it runs first, after the first screen is drawn.
    App* running = app.get();
    app->PostToLoop([running, target = args.front()] {
      if (auto* home = dynamic_cast<ScreenHome*>(running->Screen())) home->Open(target);
    });
  }
  Result<void> result;
  try {
    result = app->Run(args);
  } catch (...) {
    app->Cleanup();
    throw;
  }
  app->Cleanup();
  const int signo = app->StopSignal();
  app.reset();
  if (signo != 0) Reraise(signo);
  return result;
}

}  // namespace kelpo::cmd

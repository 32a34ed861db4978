// runUI: App lifetime around the event loop.
#include "cmd/ui.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/screen_home.h"
#include "platform/config/config_store.h"
#include "platform/terminal/graphics_probe.h"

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
  // A terminal the environment does not name is asked which pictures it draws, before
  // curses takes it over; the screen, made after the terminal, is told the answer.
  auto probed = std::make_shared<std::optional<GraphicsForm>>();
  // Keys the probe read with the answers are the terminal's first input.
  options.terminal = [probed] {
    const EnvLookup env = [](const char* name) { return std::getenv(name); };
    std::string typedAhead;
    if (!EnvironmentDecidesGraphics(env)) {
      const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (fd >= 0) {
        *probed = ProbeGraphics(fd, std::chrono::milliseconds(150), &typedAhead);
        ::close(fd);
      }
    }
    return NewNcursesTerminal(std::move(typedAhead));
  };
  options.screen = [probed] {
    auto home = std::make_shared<ScreenHome>();
    home->SetProbedGraphics(*probed);
    return home;
  };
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

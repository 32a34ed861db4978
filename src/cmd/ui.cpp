// runUI: App lifetime around the event loop.
#include "cmd/ui.h"

#include "cmd/signal_watch.h"
#include "platform/config/config_store.h"

namespace kelpo::cmd {

App::Options ProgramAppOptions() {
  App::Options options;
  options.terminal = [] { return NewNcursesTerminal(); };
  return options;
}

Result<void> runUI(ConfigStore& config, const std::vector<std::string>& args,
                   App::Options options) {
  SignalWatch signals;
  std::unique_ptr<App> app = NewApp(config, std::move(options));
  signals.Start([a = app.get()] { a->RequestStop(); });

  Result<void> result;
  try {
    result = app->Run(args);
  } catch (...) {
    app->Cleanup();
    signals.Stop();
    throw;
  }
  app->Cleanup();
  int signo = signals.Stop();
  app.reset();
  if (signo != 0) SignalWatch::Reraise(signo);
  return result;
}

}  // namespace kelpo::cmd

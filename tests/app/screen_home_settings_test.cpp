// The home screen's network commands run with the configuration's settings: saveblob asks
// the DID directory with the identity deadline (identity_timeout), so a lookup that never
// answers ends within it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/local_server.h"
#include "atproto/temp_dir.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {
namespace {

using namespace std::chrono_literals;

const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";

// A DID directory whose every lookup stalls until it stops.
struct StalledDirectory {
  testing_support::LocalServer server{[this](httplib::Server& http) {
    http.Get(R"(/did:.*)", [this](const httplib::Request&, httplib::Response&) { server.Stall(); });
  }};
};

TEST(ScreenHomeSettings, SaveblobEndsAtTheIdentityTimeoutWhenTheDidLookupNeverAnswers) {
  StalledDirectory directory;
  testing_support::TempDir data;
  ConfigStore config;
  config.Set("data", data.Path().string());
  config.Set("plc_host", directory.server.Url());
  config.Set("identity_timeout", "1");
  std::shared_ptr<ScreenHome> screen;
  App::Options options;
  options.terminal = []() -> Result<std::unique_ptr<Terminal>> {
    return std::make_unique<SimulationTerminal>(100, 30);
  };
  options.screen = [&] {
    screen = std::make_shared<ScreenHome>();
    return screen;
  };
  options.fetch = [](std::string_view id, const std::function<bool()>&) {
    return LoadPdsFromCar(kRepos + "/" + std::string(id) + ".car");
  };
  App app(config, std::move(options));
  ASSERT_TRUE(app.init());
  const auto& log = screen->CommandLine()->RawLog();
  auto run = [&](const std::string& line, const std::function<bool()>& done) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(line);
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      app.RunPostedClosures();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  ASSERT_TRUE(run("getpds data-model", [&] { return !screen->LoadInProgress() && screen->ActivePds(); }));
  const std::string did = screen->ActivePds()->AccountDid().String();

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run("saveblob bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm",
                  [&] { return log.back().starts_with("error resolving "); }))
      << log.back();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(log.back(), "error resolving " + did + ": resolving DID " + did +
                            ": no complete answer within 1 s");
}

}  // namespace
}  // namespace kelpo

// The screen's check with a lexicon only the network has: resolved on the check's thread
// through the configured name server from a local publishing account, counted in the
// collection view, and shown by the `lexicon` command from the cache, without a server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/lexicon_controller.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_dns_server.h"
#include "support/fake_lexicon_pds.h"
#include "support/live_repo.h"
#include "support/schema_records.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {
namespace {

using nlohmann::json;

// The steps depend on each other: the check must first resolve the lexicon over the network,
// because the later `lexicon` command is expected to find it in what that check left in the cache.
TEST(LexiconScreenResolution, TheCheckResolvesTheLexiconAndTheCommandShowsItFromTheCache) {
  testing::FakeDnsServer dns;
  testing::FakeLexiconPds pds;
  // The name looked up is the NSID without its last part, reversed: com.example.thing gives
  // example.com, prefixed with _lexicon.
  dns.SetTxt("_lexicon.example.com", {"did=" + std::string(testing::kLexiconAuthorityDid)});
  pds.SetRecordCar("com.example.thing", testing::SchemaRecordCar("com.example.thing"));
  testing_support::TempDir folder;

  // Two records of one type: the expected "1 invalid" means one of them passes the resolved
  // schema, and a single request for the schema serves both.
  testing::LiveRepo repo("did:plc:lexiconresolving22222222");
  (void)repo.Commit({{"com.example.thing/a", json{{"$type", "com.example.thing"}, {"n", 1}}},
                     {"com.example.thing/b", json{{"$type", "com.example.thing"}, {"n", 11}}}});
  const auto file = folder.Path() / "things.car";
  const auto car = repo.Car();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before any fetch reads it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(car.data()), std::streamsize(car.size()));

  ConfigStore config;
  config.Set("lexicon_shipped_dir", std::string(KELPO_SOURCE_DIR) + "/share/lexicons");
  config.Set("dns_server", dns.Address());
  config.Set("plc_host", pds.Url());
  config.Set("data", (folder.Path() / "data").string());
  // Not owned: the terminal belongs to the app once the factory has returned it, so the pointer is
  // usable only while `app` lives.
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  App::Options options;
  options.terminal = [&]() -> Result<std::unique_ptr<Terminal>> {
    auto t = std::make_unique<SimulationTerminal>(100, 30);
    sim = t.get();
    return t;
  };
  options.screen = [&] {
    screen = std::make_shared<ScreenHome>();
    return screen;
  };
  // The id is ignored, so the "things" given to getpds below is only a label.
  options.fetch = [&](std::string_view, const std::function<bool()>&) { return LoadPdsFromCar(file.string()); };
  App app(config, std::move(options));
  ASSERT_TRUE(app.init());
  auto until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      app.RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asking once more after the loop makes a timeout come back as false instead of passing
    // unseen.
    return done();
  };
  auto command = [&](const std::string& line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(line);
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(false);
  };

  command("getpds things");
  ASSERT_TRUE(until([&] { return !screen->LoadInProgress(); }));
  // Checking() is also false when no check has begun, so counts must be there too.
  ASSERT_TRUE(until([&] { return !screen->Lexicons().Checking() && !screen->Lexicons().Counts().empty(); }));
  EXPECT_EQ(screen->Lexicons().CountText("com.example.thing"), "1 invalid");
  EXPECT_EQ(pds.RecordRequests(), 1);

  // The command reads the cache on the loop: no server is asked.
  dns.SetTurn(testing::FakeDnsServer::Turn::Silent);
  // Taken after the check, so that an unchanged number proves the command made no lookup of its
  // own.
  const int lookups = dns.Lookups();
  command("lexicon com.example.thing");
  sim->Clear();
  screen->Draw();
  const std::string text = sim->ScreenText();
  EXPECT_NE(text.find("lexicon com.example.thing"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("from at://") + testing::kLexiconAuthorityDid), std::string::npos) << text;
  EXPECT_EQ(dns.Lookups(), lookups);
  EXPECT_EQ(pds.RecordRequests(), 1);
}

}  // namespace
}  // namespace kelpo

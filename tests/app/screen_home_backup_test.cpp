// The home screen's backup command: the account on display backed up in the background into
// a folder against a local PLC directory and PDS, its outcome in the log, and the blobs view
// marking the blobs saved there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_backup_pds.h"
#include "support/fake_network.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using kelpo::testing::BackupAccount;
using kelpo::testing::FakeBackupPds;
using kelpo::testing::FakeNetwork;

TEST(ScreenHomeBackup, BacksUpTheAccountOnScreenAndMarksTheSavedBlobs) {
  BackupAccount account;
  account.did = FakeNetwork::kDataModel;
  account.carPath = kelpo::testing::FixtureTrustDir() + "/data-model-account.car";
  account.publicKeyMultibase = kelpo::testing::FakeAccount().publicKeyMultibase;
  FakeBackupPds pds(account, 1);
  const std::string referenced = pds.AddBlob(FakeNetwork::kGoodBlobBytes);
  pds.AddBlob("a blob no record refers to");
  pds.Start();

  testing_support::TempDir data;
  testing_support::TempDir backups;
  const fs::path folder = backups.Path() / "the backup";  // a folder name with a blank
  ConfigStore config;
  config.Set("data", data.Path().string());
  config.Set("plc_host", pds.PlcUrl());
  config.Set("handle_resolver", pds.PdsUrl());
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  App::Options options;
  options.terminal = [&]() -> Result<std::unique_ptr<Terminal>> {
    auto t = std::make_unique<SimulationTerminal>(200, 30);
    sim = t.get();
    return t;
  };
  options.screen = [&] {
    screen = std::make_shared<ScreenHome>();
    return screen;
  };
  options.fetch = [&](std::string_view, const std::function<bool()>&) {
    return LoadPdsFromCar(account.carPath);
  };
  App app(config, std::move(options));
  ASSERT_TRUE(app.init());
  const auto& log = screen->CommandLine()->RawLog();
  auto logHas = [&](const std::string& part) {
    for (const auto& line : log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  };
  auto run = [&](const std::string& line, const std::function<bool()>& done) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(line);
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      app.RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  auto screenText = [&] {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  };

  ASSERT_TRUE(run("backup", [] { return true; }));
  EXPECT_EQ(log.back(), "Usage: 'backup <folder>'");
  ASSERT_TRUE(run("getpds data-model", [&] { return !screen->LoadInProgress() && screen->ActivePds(); }));
  ASSERT_TRUE(run("blobs", [] { return true; }));
  std::string shown = screenText();
  ASSERT_NE(shown.find(referenced), std::string::npos) << shown;
  EXPECT_EQ(shown.find("  saved"), std::string::npos) << shown;

  ASSERT_TRUE(run("backup " + folder.string(), [&] { return logHas("Backed up ") || logHas("backup: "); }));
  EXPECT_TRUE(logHas("Backing up " + account.did + " into " + folder.string()));
  EXPECT_TRUE(logHas("Backed up " + account.did + " at rev 3lbc2xyz2222a into " + folder.string() +
                     ": 2 records, 2 blobs, 0 missing"));
  EXPECT_TRUE(fs::exists(folder / "blobs" / referenced));
  EXPECT_TRUE(fs::exists(folder / "backup.json"));

  // The blobs view still on screen marks the blob saved in the backup folder.
  shown = screenText();
  EXPECT_NE(shown.find(referenced.substr(0, 50)), std::string::npos) << shown;
  EXPECT_NE(shown.find("…  saved│"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kelpo

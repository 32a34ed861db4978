// `v` on the home screen (simulation terminal): the blob view's picture in the record pane's
// place in kitty's form, its sequence written at the picture's cells after the frame that
// blanked them and deleted on the way back; a truncated or corrupted picture refused with its
// message and nothing drawn; a video's MIME type, size and records; `v` on a record's avatar
// row.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/temp_dir.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/graphics_output.h"
#include "platform/terminal/sim_terminal.h"
#include "support/fake_live_pds.h"
#include "support/live_repo.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/image_pane.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using nlohmann::json;
using testing::LiveRepo;

constexpr const char* kDid = "did:plc:kelpopicturescreen2222";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string CidOf(const std::string& bytes) {
  return atproto::Cid::Sha256(atproto::kCodecRaw, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .String();
}

json BlobRef(const std::string& bytes, const std::string& mime) {
  return {{"$type", "blob"}, {"ref", {{"$link", CidOf(bytes)}}}, {"mimeType", mime}, {"size", bytes.size()}};
}

// A repository of a profile (a good avatar, a truncated banner) and a post (a corrupted picture and
// a video), every picture saved under the data directory.
struct Pictures {
  Pictures() {
    png = ReadBytes(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/images/avatar.png");
    truncated = png.substr(0, png.size() / 2);
    corrupted = png;
    corrupted[corrupted.find("IDAT") + 6] ^= 0x40;
    video = "not really a video, but its bytes";
    json profile = {{"$type", "app.bsky.actor.profile"}, {"avatar", BlobRef(png, "image/png")},
                    {"banner", BlobRef(truncated, "image/png")}};
    json post = {{"$type", "app.bsky.feed.post"},
                 {"text", "a video"},
                 {"embed", {{"video", BlobRef(video, "video/mp4")}, {"image", BlobRef(corrupted, "image/png")}}},
                 {"createdAt", "2024-01-01T00:00:00.000Z"}};
    repo.Commit({LiveRepo::Change{"app.bsky.actor.profile/self", profile},
                 LiveRepo::Change{"app.bsky.feed.post/3lbc2aaaaaa2a", post}});
    file = dir.Path() / "pictures.car";
    const auto car = repo.Car();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(car.data()), static_cast<std::streamsize>(car.size()));
    const auto blobs = dir.Path() / "data" / "blobs" / kDid;
    std::filesystem::create_directories(blobs);
    for (const std::string* b : {&png, &truncated, &corrupted}) std::ofstream(blobs / CidOf(*b), std::ios::binary) << *b;

    config.Set("data", (dir.Path() / "data").string());
    config.Set("graphics", "kitty");
    // No network: a blob without its saved copy fails at once.
    config.Set("plc_host", "http://127.0.0.1:9");
    App::Options options;
    options.terminal = [this]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(100, 30);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    options.fetch = [this](std::string_view, const std::function<bool()>&) { return LoadPdsFromCar(file.string()); };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    Command("getpds pictures");
  }

  bool Key(int64_t key, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, ModNone));
  }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(false);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::shared_ptr<ImagePane> Pane() const {
    for (const auto& part : screen->Body()->Widgets()) {
      auto layout = std::dynamic_pointer_cast<toolkit::LinearLayout>(part);
      if (!layout) continue;
      if (auto pane = std::dynamic_pointer_cast<ImagePane>(layout->FindById("home.image"))) return pane;
    }
    return nullptr;
  }
  // Runs the loop's closures until `done` (the picture's job ends off the loop's thread).
  bool Until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // One turn of the loop: draw, show, the closures posted meanwhile.
  void Frame() {
    sim->Clear();
    screen->Draw();
    sim->Show();
    app->RunPostedClosures();
  }
  bool PaneSays(const std::string& text) {
    auto pane = Pane();
    if (!pane) return false;
    for (const std::string& line : pane->Lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  int RgbCells() const {
    int n = 0;
    const auto [w, h] = sim->Size();
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const CellStyle s = sim->Cell(x, y).style;
        n += s.Fg().kind == Color::Kind::Rgb || s.Bg().kind == Color::Kind::Rgb;
      }
    }
    return n;
  }

  testing_support::TempDir dir;
  LiveRepo repo{kDid};
  std::filesystem::path file;
  std::string png, truncated, corrupted, video;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(Pictures, KittysSequenceLandsOnThePicturesCellsAndIsDeletedOnTheWayBack) {
  Pictures p;
  p.Command("blobs");
  ASSERT_EQ(p.screen->CurrentView(), ScreenHome::View::Blobs);
  ASSERT_TRUE(p.screen->KeyPane()->Active());
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Pane());
  EXPECT_FALSE(p.screen->Body()->Widgets().empty());
  EXPECT_TRUE(p.PaneSays("MIME type image/png"));
  ASSERT_TRUE(p.Until([&] { return p.Pane()->HasPicture(); })) << p.Pane()->Lines().back();
  EXPECT_TRUE(p.PaneSays("saved copy"));
  EXPECT_EQ(p.sim->RawOutput(), "") << "nothing before the frame that blanks the cells";
  p.Frame();
  const std::string out = p.sim->RawOutput();
  const auto area = p.Pane()->PictureArea();
  ASSERT_GT(area.cols, 0);
  const std::string place = "\x1b" "7\x1b[" + std::to_string(area.y + 1) + ";" + std::to_string(area.x + 1) + "H";
  ASSERT_EQ(out.rfind(place, 0), 0u) << out.substr(0, 40);
  EXPECT_EQ(out.compare(place.size(), 7, "\x1b_Ga=T,"), 0);
  EXPECT_TRUE(out.ends_with("\x1b\\\x1b" "8"));
  EXPECT_LE(out.size(), kMaxGraphicsBytes);
  EXPECT_EQ(p.RgbCells(), 0) << "the cells under the picture stay blank";
  // Another frame in the same place sends nothing more.
  p.Frame();
  EXPECT_EQ(p.sim->RawOutput(), out);

  const int syncs = p.sim->Syncs();
  ASSERT_TRUE(p.Key(KeyRune, U'x'));  // any key
  EXPECT_EQ(p.sim->RawOutput(), out + std::string(kKittyDeleteAll));
  EXPECT_GT(p.sim->Syncs(), syncs) << "the whole screen painted again";
  EXPECT_FALSE(p.Pane());
  EXPECT_EQ(p.screen->CurrentView(), ScreenHome::View::Blobs);
  EXPECT_TRUE(p.screen->KeyPane()->Active()) << "the focus where it was";
  EXPECT_FALSE(p.screen->RecordView()->Active());
}

TEST(Pictures, ALoadWhileAPictureIsShownPutsTheRecordPaneBack) {
  Pictures p;
  p.Command("blobs");
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Pane());
  p.Command("opencar " + p.file.string());
  EXPECT_EQ(p.screen->CurrentView(), ScreenHome::View::Listing);
  p.Command("blobs");
  ASSERT_EQ(p.screen->CurrentView(), ScreenHome::View::Blobs);
  auto view = std::dynamic_pointer_cast<toolkit::LinearLayout>(p.screen->Body()->Widgets()[0]);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->Contains(p.screen->RecordView()));
  EXPECT_FALSE(p.Pane());
  // The picture's job, if it was still running, put nothing anywhere.
  p.Frame();
  EXPECT_FALSE(p.Pane());
}

TEST(Pictures, SixelsSequenceIsPaintedOverOnTheWayBack) {
  Pictures p;
  p.config.Set("graphics", "sixel");
  p.Command("blobs");
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Until([&] { return p.Pane()->HasPicture(); }));
  p.Frame();
  const std::string out = p.sim->RawOutput();
  const auto area = p.Pane()->PictureArea();
  const std::string place = "\x1b" "7\x1b[" + std::to_string(area.y + 1) + ";" + std::to_string(area.x + 1) + "H";
  ASSERT_EQ(out.rfind(place + "\x1bP", 0), 0u);
  EXPECT_TRUE(out.ends_with("\x1b\\\x1b" "8"));
  const int syncs = p.sim->Syncs();
  ASSERT_TRUE(p.Key(KeyRune, U'x'));
  EXPECT_EQ(p.sim->RawOutput(), out) << "no kitty sequence for a sixel terminal";
  EXPECT_GT(p.sim->Syncs(), syncs);
}

TEST(Pictures, GraphicsOffShowsWhatThePictureIsAndDrawsNone) {
  Pictures p;
  p.config.Set("graphics", "off");
  p.Command("blobs");
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Until([&] { return p.PaneSays("graphics is off"); }));
  EXPECT_TRUE(p.PaneSays("MIME type image/png · PNG · saved copy"));
  p.Frame();
  EXPECT_EQ(p.RgbCells(), 0);
  EXPECT_EQ(p.sim->RawOutput(), "");
}

TEST(Pictures, BrokenPicturesAreRefusedWithTheirMessageAndNothingDrawn) {
  Pictures p;
  p.config.Set("graphics", "symbols");
  p.Command("blobs");
  // The blobs in order of first use: avatar, banner (truncated), the corrupted picture, video.
  for (int row : {1, 2}) {
    SCOPED_TRACE(row);
    while (p.screen->KeyPane()->Current() < row) ASSERT_TRUE(p.Key(KeyDown));
    ASSERT_TRUE(p.Key(KeyRune, U'v'));
    ASSERT_TRUE(p.Until([&] { return p.PaneSays("corrupted PNG picture"); })) << p.Pane()->Lines().back();
    EXPECT_FALSE(p.Pane()->HasPicture());
    EXPECT_NE(p.screen->CommandLine()->RawLog().back().find("corrupted PNG picture"), std::string::npos);
    p.Frame();
    EXPECT_EQ(p.RgbCells(), 0);
    EXPECT_EQ(p.sim->RawOutput(), "");
    ASSERT_TRUE(p.Key(KeyBackspace2));
    EXPECT_FALSE(p.Pane());
  }
}

// A saved copy whose bytes are no longer the blob's is not shown; when the blob cannot be
// downloaded again, the message says why the copy was not used.
TEST(Pictures, ASavedCopyThatNoLongerMatchesItsCidIsSaidSo) {
  Pictures p;
  p.config.Set("graphics", "symbols");
  const auto copy = p.dir.Path() / "data" / "blobs" / kDid / CidOf(p.png);
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << "other bytes";
  p.Command("blobs");
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  const std::string said = "the saved copy of blob " + CidOf(p.png) + " does not match its CID";
  ASSERT_TRUE(p.Until([&] { return p.PaneSays(said); })) << p.Pane()->Lines().back();
  EXPECT_FALSE(p.Pane()->HasPicture());
  EXPECT_NE(p.screen->CommandLine()->RawLog().back().find(said), std::string::npos);
}

TEST(Pictures, AVideoShowsItsMimeTypeSizeAndRecords) {
  Pictures p;
  p.Command("blobs");
  while (p.screen->KeyPane()->Current() < 3) ASSERT_TRUE(p.Key(KeyDown));
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Pane());
  for (const std::string& text :
       {std::string("MIME type video/mp4"), std::to_string(p.video.size()) + " bytes", std::string("used by 1 record:"),
        std::string("at://") + kDid + "/app.bsky.feed.post/3lbc2aaaaaa2a", std::string("Not a picture")}) {
    EXPECT_TRUE(p.PaneSays(text)) << text;
  }
  p.Frame();
  EXPECT_EQ(p.sim->RawOutput(), "");
}

TEST(Pictures, VOnARecordsBlobRowShowsThatBlob) {
  Pictures p;
  p.config.Set("graphics", "symbols");
  ASSERT_TRUE(p.Key(KeyRight));  // app.bsky.actor.profile
  ASSERT_TRUE(p.Key(KeyEnter));  // the record pane
  ASSERT_TRUE(p.screen->RecordView()->Active());
  // On the record's first row, no blob.
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  EXPECT_FALSE(p.Pane());
  EXPECT_EQ(p.screen->CommandLine()->RawLog().back(), "Nothing to view: . refers to no blob.");
  // "{", "$type", "avatar": {
  ASSERT_TRUE(p.Key(KeyDown));
  ASSERT_TRUE(p.Key(KeyDown));
  ASSERT_TRUE(p.Key(KeyRune, U'v'));
  ASSERT_TRUE(p.Pane());
  EXPECT_EQ(p.Pane()->Title(), "blob " + CidOf(p.png));
  ASSERT_TRUE(p.Until([&] { return p.Pane()->HasPicture(); }));
  p.Frame();
  EXPECT_GT(p.RgbCells(), 20);
  EXPECT_EQ(p.sim->RawOutput(), "");
  ASSERT_TRUE(p.Key(KeyEsc));
  EXPECT_FALSE(p.Pane());
  EXPECT_TRUE(p.screen->RecordView()->Active());
  EXPECT_EQ(p.screen->RecordView()->Cursor(), 2);
}

// The identity view of the account on display: its profile's banner and avatar.
TEST(Pictures, VInTheIdentityViewShowsTheProfilesBannerAndAvatar) {
  testing::FakeLivePds pds;
  testing_support::TempDir dir;
  const std::string png = ReadBytes(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/images/avatar.png");
  json profile = {{"$type", "app.bsky.actor.profile"}, {"avatar", BlobRef(png, "image/png")},
                  {"banner", BlobRef(png, "image/png")}};
  (void)pds.MakeCommit({{"app.bsky.actor.profile/self", profile}});
  const auto blobs = dir.Path() / "blobs" / testing::FakeLivePds::kDid;
  std::filesystem::create_directories(blobs);
  std::ofstream(blobs / CidOf(png), std::ios::binary) << png;
  ConfigStore config;
  config.Set("data", dir.Path().string());
  config.Set("plc_host", pds.Url());
  config.Set("graphics", "symbols");
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  App::Options options;
  options.terminal = [&sim]() -> Result<std::unique_ptr<Terminal>> {
    auto t = std::make_unique<SimulationTerminal>(100, 40);
    sim = t.get();
    return t;
  };
  options.screen = [&screen] {
    screen = std::make_shared<ScreenHome>();
    return screen;
  };
  App app(config, std::move(options));
  ASSERT_TRUE(app.init());
  auto until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      app.RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  auto command = [&](const std::string& line) {
    const auto& cli = screen->CommandLine();
    screen->ShowCommandLine();
    screen->Body()->ActivateWidget(cli);
    cli->SetValue(line);
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
  };
  auto key = [&](int64_t k, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(k, rune, ModNone));
  };
  auto whois = [&] {
    const size_t logged = screen->CommandLine()->RawLog().size();
    command(std::string("whois ") + testing::FakeLivePds::kDid);
    EXPECT_TRUE(until([&] {
      const auto& log = screen->CommandLine()->RawLog();
      return screen->IdentityShown() && log.size() > logged && log.back().starts_with("whois ");
    }));
    for (int i = 0; i < 3 && (!screen->IdentityPane()->Active() || screen->CommandLine()->Active()); ++i) key(KeyTab);
    ASSERT_TRUE(screen->IdentityPane()->Active() && !screen->CommandLine()->Active());
  };
  auto lastLog = [&] { return screen->CommandLine()->RawLog().back(); };

  // Not the account on display: nothing to read its profile from.
  whois();
  ASSERT_TRUE(key(KeyRune, U'v'));
  EXPECT_EQ(lastLog().rfind("No profile to view: the repository of did:", 0), 0u) << lastLog();
  EXPECT_TRUE(screen->IdentityShown());

  command(std::string("getpds ") + testing::FakeLivePds::kDid);
  ASSERT_TRUE(until([&] { return screen->ActivePds() != nullptr && !screen->LoadInProgress(); }));
  whois();
  ASSERT_TRUE(key(KeyRune, U'v'));
  auto findPane = [&](const std::string& id) -> std::shared_ptr<ImagePane> {
    for (const auto& part : screen->Body()->Widgets()) {
      auto layout = std::dynamic_pointer_cast<toolkit::LinearLayout>(part);
      if (!layout) continue;
      auto profile = std::dynamic_pointer_cast<toolkit::LinearLayout>(layout->FindById("home.layout.profile"));
      if (profile) return std::dynamic_pointer_cast<ImagePane>(profile->FindById(id));
    }
    return nullptr;
  };
  auto banner = findPane("home.image.banner");
  auto avatar = findPane("home.image.avatar");
  ASSERT_TRUE(banner && avatar);
  EXPECT_EQ(avatar->Title(), "avatar " + CidOf(png));
  EXPECT_EQ(banner->Title(), "banner " + CidOf(png));
  ASSERT_TRUE(until([&] { return banner->HasPicture() && avatar->HasPicture(); }));
  sim->Clear();
  screen->Draw();
  for (const auto& pane : {banner, avatar}) {
    const auto area = pane->PictureArea();
    ASSERT_GT(area.cols * area.rows, 0);
    EXPECT_EQ(sim->Cell(area.x, area.y).style.Bg().kind, Color::Kind::Rgb);
  }
  EXPECT_GT(avatar->PictureArea().rows, banner->PictureArea().rows) << "the avatar has two thirds of the place";
  ASSERT_TRUE(key(KeyRune, U'q'));
  EXPECT_FALSE(findPane("home.image.avatar"));
  EXPECT_TRUE(screen->IdentityShown());
  EXPECT_TRUE(screen->IdentityPane()->Active());
}

}  // namespace
}  // namespace kelpo

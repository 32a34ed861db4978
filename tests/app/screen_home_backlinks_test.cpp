// Backlinks on the simulation terminal: the record pane's "referenced by" line, the `r` list
// of the records referring to the record shown, Enter opening one, going back, and a live
// commit adding a reply to the count.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/backlinks_controller.h"
#include "app/screen_home.h"
#include "atproto/encoding/cbor_writer.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"
#include "support/live_repo.h"

namespace kelpo {
namespace {

using nlohmann::json;
using testing::LiveRepo;
using View = ScreenHome::View;

constexpr const char* kDid = "did:plc:backlinksscreen222222222";
const std::string kUri = std::string("at://") + kDid + "/";
const std::string kParent = "app.bsky.feed.post/3parent22222a";

json ReplyTo(const std::string& path, const std::string& text) {
  json r = LiveRepo::Post(text);
  r["reply"] = {{"root", {{"uri", kUri + path}, {"cid", "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"}}},
                {"parent", {{"uri", kUri + path}, {"cid", "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"}}}};
  return r;
}

json Like() {
  return {{"$type", "app.bsky.feed.like"},
          {"subject", {{"uri", kUri + kParent}, {"cid", "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"}}},
          {"createdAt", "2024-01-01T00:00:00.000Z"}};
}

// The home screen over a repository of a post, two replies to it and a like of it.
struct Backlinks {
  Backlinks() {
    repo.Commit({{kParent, LiveRepo::Post("the parent")},
                 {"app.bsky.feed.post/3reply122222a", ReplyTo(kParent, "first")},
                 {"app.bsky.feed.post/3reply222222a", ReplyTo(kParent, "second")},
                 {"app.bsky.feed.like/3like2222222a", Like()}});
    file = std::filesystem::temp_directory_path() /
           ("kelpo-backlinks-screen-" + std::to_string(::getpid()) + ".car");
    const auto car = repo.Car();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(car.data()), static_cast<std::streamsize>(car.size()));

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
    options.fetch = [this](std::string_view, const std::function<bool()>&) {
      return LoadPdsFromCar(file.string());
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    Command("getpds backlinks");
  }
  ~Backlinks() { std::filesystem::remove(file); }

  bool Key(int64_t key, char32_t rune = 0) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, ModNone));
  }
  bool Rune(char32_t r) { return Key(KeyRune, r); }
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
  std::string Screen() {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  }
  ScreenHome& S() { return *screen; }

  LiveRepo repo{kDid};
  std::filesystem::path file;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(Backlinks, ReferencedByLineCountsRecords) {
  EXPECT_EQ(ReferencedByLine(0), "");
  EXPECT_EQ(ReferencedByLine(1), "referenced by 1 record here");
  EXPECT_EQ(ReferencedByLine(3), "referenced by 3 records here");
}

TEST(Backlinks, TheHeaderCountsThemAndRListsThemAndEnterOpensOne) {
  Backlinks b;
  b.Command("show " + kParent);
  ASSERT_EQ(b.S().CurrentView(), View::Collection);
  const auto& header = b.S().RecordView()->Header();
  ASSERT_EQ(header.size(), 3u);
  EXPECT_EQ(header[0], kUri + kParent);
  EXPECT_EQ(header[2], "referenced by 3 records here");
  EXPECT_NE(b.Screen().find("referenced by 3 records here"), std::string::npos);

  // r in the record pane lists them in path order, each with where it refers.
  ASSERT_TRUE(b.Rune(U'r'));
  ASSERT_TRUE(b.S().BacklinksShown());
  EXPECT_TRUE(b.S().BacklinkList()->Active());
  std::string shown = b.Screen();
  EXPECT_NE(shown.find("referring to " + kParent + " (3)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("│app.bsky.feed.like/3like2222222a"), std::string::npos) << shown;
  EXPECT_NE(shown.find(".subject.uri"), std::string::npos) << shown;
  EXPECT_NE(shown.find("│app.bsky.feed.post/3reply122222a"), std::string::npos) << shown;
  EXPECT_NE(shown.find(".reply.parent.uri"), std::string::npos) << shown;

  // Esc, Backspace and q each go back to the record, the record pane focused.
  for (auto [key, rune] : {std::pair<int64_t, char32_t>{KeyEsc, 0}, {KeyBackspace2, 0}, {KeyRune, U'q'}}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(b.Key(key, rune));
    EXPECT_FALSE(b.S().BacklinksShown());
    EXPECT_EQ(b.S().Body()->Widgets()[0]->Id(), "home.layout.collection");
    EXPECT_TRUE(b.S().RecordView()->Active());
    EXPECT_EQ(b.S().RecordView()->Header()[0], kUri + kParent);
    ASSERT_TRUE(b.Rune(U'r'));
    ASSERT_TRUE(b.S().BacklinksShown());
  }

  // Enter on the second row opens the first reply.
  ASSERT_TRUE(b.Key(KeyDown));
  ASSERT_TRUE(b.Key(KeyEnter));
  EXPECT_FALSE(b.S().BacklinksShown());
  EXPECT_EQ(b.S().CurrentView(), View::Collection);
  EXPECT_EQ(b.S().ViewedCollection(), "app.bsky.feed.post");
  EXPECT_EQ(b.S().RecordView()->Header()[0], kUri + "app.bsky.feed.post/3reply122222a");
  EXPECT_EQ(b.S().RecordView()->Header().size(), 2u) << "nothing refers to the reply";
  EXPECT_TRUE(b.S().RecordView()->Active());

  // r on a record nothing refers to says so and stays.
  ASSERT_TRUE(b.Rune(U'r'));
  EXPECT_FALSE(b.S().BacklinksShown());
  EXPECT_EQ(b.S().CommandLine()->RawLog().back(),
            "No record here refers to app.bsky.feed.post/3reply122222a.");
}

TEST(Backlinks, ALiveCommitAddingAReplyUpdatesTheCount) {
  Backlinks b;
  b.Command("show " + kParent);
  ASSERT_EQ(b.S().RecordView()->Header().back(), "referenced by 3 records here");

  const std::string path = "app.bsky.feed.post/3reply322222a";
  const json reply = ReplyTo(kParent, "third");
  b.repo.Commit({{path, reply}});
  atproto::VerifiedCommit v;
  v.commit.did = kDid;
  v.commit.version = 3;
  v.commit.rev = b.repo.Rev();
  v.commit.data = b.repo.Data();
  v.commitCid = b.repo.CommitCid();
  atproto::RepoOp op;
  op.action = atproto::RepoOpAction::Create;
  op.path = path;
  op.cid = atproto::Cid::Sha256(0x71, atproto::EncodeRecordJson(reply).value());
  v.ops.push_back(op);
  auto next = b.S().Displayed().Get()->WithLiveCommit(v, {reply.dump()});
  ASSERT_TRUE(next) << next.error().message;
  b.S().Displayed().Set(*next, {SnapshotChange::Kind::Advanced, "", false});

  EXPECT_EQ(b.S().RecordView()->Header().back(), "referenced by 4 records here");
  ASSERT_TRUE(b.Rune(U'r'));
  EXPECT_NE(b.Screen().find("│" + path), std::string::npos);
}

}  // namespace
}  // namespace kelpo

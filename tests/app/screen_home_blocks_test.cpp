// The block view on the simulation terminal: Enter on a `$link` that names the repository's
// commit or a node of its tree (a commit's `data`, a node's subtrees) shows that block as
// data-model JSON under a header saying what it is; its links walk on down to the records;
// back and forward go through it. And a record pane comes back from the history with its
// folds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/live_repo.h"
#include "app/app.h"
#include "app/record_pane_place.h"
#include "app/screen_home.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "widgets/help_overlay.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using View = ScreenHome::View;
using testing::json;

const std::string kDid = "did:plc:kelpoblocksaaaaaaaaaaaaa";

// A repository of 40 posts (a tree of more than one layer) and a record linking to its own
// commit, written to a file of the test's own.
struct Repository {
  Repository() : repo(kDid) {
    std::vector<testing::LiveRepo::Change> posts;
    for (int i = 0; i < 40; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "3aaaaaaaa%03d2", i);
      posts.push_back({std::string("app.bsky.feed.post/") + key,
                       json{{"$type", "app.bsky.feed.post"},
                            {"createdAt", "2024-01-01T00:00:00.000Z"},
                            {"text", "post " + std::to_string(i)},
                            {"facets", json::array({{{"index", {{"byteStart", 0}, {"byteEnd", 4}}}}})}}});
    }
    (void)repo.Commit(posts);
    // The commit a record points back to is an older one, not in the file.
    const std::string older = repo.CommitCid().String();
    (void)repo.Commit({{"com.example.ref/3aaaaaaaaaaa2",
                        json{{"$type", "com.example.ref"}, {"older", {{"$link", older}}}}}});
    olderCommit = older;
    path = std::filesystem::temp_directory_path() /
           ("kelpo-blocks-" + std::to_string(::getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".car");
    const auto bytes = repo.Car();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~Repository() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  testing::LiveRepo repo;
  std::filesystem::path path;
  std::string olderCommit;
};

struct Blocks {
  Blocks() {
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
    // "other": a second account, the fixture repository of two collections.
    options.fetch = [this](std::string_view id, const std::function<bool()>&) {
      if (id == "other") {
        return LoadPdsFromCar(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos/two-collections.car");
      }
      return LoadPdsFromCar(repository.path.string());
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
    Command("getpds " + kDid);
  }
  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim->Clear();
    screen->Draw();
  }
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(false);
    Settle();
  }
  RecordPane& Pane() { return *screen->RecordView(); }
  // The first line whose path starts with `prefix` and ends with `suffix` and holds a link.
  int64_t LinkLine(std::string_view prefix, std::string_view suffix) {
    const auto& doc = Pane().Document();
    if (!doc) return -1;
    for (int64_t i = 0; i < doc->LineCount(); ++i) {
      const std::string path = doc->Path(i);
      if (path.starts_with(prefix) && path.ends_with(suffix) && !RowLinkOf(*doc, i).text.empty()) return i;
    }
    return -1;
  }
  void EnterOnLine(int64_t line) {
    ASSERT_GE(line, 0) << (Pane().Document() ? Pane().Document()->Text() : "no document");
    ASSERT_TRUE(Pane().Active());
    Pane().SetCursor(line);
    Key(KeyEnter);
    Settle();
  }
  const std::string& LastLog() { return screen->CommandLine()->RawLog().back(); }
  std::string Cid() { return Pane().Header().size() > 1 ? Pane().Header()[1] : ""; }

  Repository repository;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

TEST(BlockView, TheCommitsDataOpensTheRootNodeWhoseLinksLeadToSubtreesAndRecords) {
  Blocks b;
  b.Command("commit");
  ASSERT_EQ(b.screen->CurrentView(), View::Commit);
  b.EnterOnLine(b.LinkLine(".data", ""));
  ASSERT_EQ(b.screen->CurrentView(), View::Block);
  EXPECT_EQ(b.Pane().Title(), "MST node");
  ASSERT_EQ(b.Pane().Header().size(), 3u);
  EXPECT_EQ(b.Pane().Header()[0], "MST node of at://" + kDid);
  EXPECT_EQ(b.Cid(), "CID " + b.repository.repo.Data().String());
  // The node's keys are bytes in its JSON; the header rebuilds the first and the last.
  EXPECT_TRUE(b.Pane().Header()[2].starts_with("layer ")) << b.Pane().Header()[2];
  EXPECT_NE(b.Pane().Header()[2].find(" entries: app.bsky.feed.post/"), std::string::npos)
      << b.Pane().Header()[2];
  const std::string rootText = b.Pane().Document()->Text();
  EXPECT_NE(rootText.find("\"$bytes\""), std::string::npos) << rootText;
  EXPECT_TRUE(b.Pane().Active());

  // Subtrees (the left one or an entry's), each a layer lower, down to a leaf and its first
  // record.
  auto layer = [&b] { return std::stoi(b.Pane().Header()[2].substr(6)); };
  const int rootLayer = layer();
  ASSERT_GT(rootLayer, 0) << "40 keys make a tree of more than one layer";
  std::vector<int64_t> left;  // the row each node was left from
  while (layer() > 0) {
    int64_t subtree = b.LinkLine(".l", "");
    if (subtree < 0) subtree = b.LinkLine(".e[", ".t");
    left.push_back(subtree);
    const int above = layer();
    b.EnterOnLine(subtree);
    ASSERT_EQ(b.screen->CurrentView(), View::Block);
    ASSERT_EQ(layer(), above - 1) << b.Pane().Header()[2];
  }
  const std::string leaf = b.Cid();
  b.EnterOnLine(b.LinkLine(".e[0]", ".v"));
  EXPECT_EQ(b.screen->CurrentView(), View::Collection);
  EXPECT_TRUE(b.Pane().Header()[0].starts_with("at://" + kDid + "/app.bsky.feed.post/"))
      << b.Pane().Header()[0];

  // Back: the leaf, the nodes above it (each with its cursor on the row it was left from),
  // the commit; forward again.
  ASSERT_TRUE(b.Key(KeyBackspace));
  EXPECT_EQ(b.screen->CurrentView(), View::Block);
  EXPECT_EQ(b.Cid(), leaf);
  for (size_t i = left.size(); i-- > 0;) {
    ASSERT_TRUE(b.Key(KeyBackspace));
    EXPECT_EQ(b.Pane().Cursor(), left[i]);
  }
  EXPECT_EQ(b.Cid(), "CID " + b.repository.repo.Data().String());
  ASSERT_TRUE(b.Key(KeyBackspace));
  EXPECT_EQ(b.screen->CurrentView(), View::Commit);
  ASSERT_TRUE(b.Key(KeyRight, 0, ModAlt));
  EXPECT_EQ(b.screen->CurrentView(), View::Block);
  EXPECT_EQ(b.Cid(), "CID " + b.repository.repo.Data().String());

  // q (and Left at the edge) go back as Backspace does.
  ASSERT_TRUE(b.Key(KeyRune, U'q'));
  EXPECT_EQ(b.screen->CurrentView(), View::Commit);
}

TEST(BlockView, ItComesBackAcrossALoadOfAnotherAccount) {
  Blocks b;
  b.Command("commit");
  b.EnterOnLine(b.LinkLine(".data", ""));
  ASSERT_EQ(b.screen->CurrentView(), View::Block);
  b.Pane().SetCursor(2);
  ASSERT_TRUE(b.Key(KeyRune, U' '));  // the first entry folded
  ASSERT_TRUE(b.Pane().Folded(2));
  b.Command("getpds other");
  ASSERT_NE(b.screen->ActivePds()->AccountDid().String(), kDid);
  ASSERT_EQ(b.screen->CurrentView(), View::Listing);
  ASSERT_TRUE(b.Key(KeyBackspace));
  EXPECT_EQ(b.screen->ActivePds()->AccountDid().String(), kDid);
  ASSERT_EQ(b.screen->CurrentView(), View::Block);
  EXPECT_EQ(b.Cid(), "CID " + b.repository.repo.Data().String());
  EXPECT_TRUE(b.Pane().Folded(2));
  EXPECT_EQ(b.Pane().Cursor(), 2);
}

TEST(BlockView, AnotherCommitOrNothingAtAllIsSaidInTheLogAndTheViewStays) {
  Blocks b;
  b.Command("show com.example.ref/3aaaaaaaaaaa2");
  ASSERT_EQ(b.screen->CurrentView(), View::Collection);
  const std::string shown = b.Pane().Header()[0];
  b.EnterOnLine(b.LinkLine(".older", ""));
  // The file holds the newest commit only.
  EXPECT_EQ(b.LastLog(), "No record or blob of this repository has the CID " + b.repository.olderCommit);
  EXPECT_EQ(b.screen->CurrentView(), View::Collection);
  EXPECT_EQ(b.Pane().Header()[0], shown);
}

TEST(BlockView, YCopiesTheBlocksCidAndF1ListsTheBlockViewsKeys) {
  Blocks b;
  b.Command("commit");
  b.EnterOnLine(b.LinkLine(".data", ""));
  ASSERT_EQ(b.screen->CurrentView(), View::Block);
  ASSERT_TRUE(b.Key(KeyRune, U'y'));
  EXPECT_NE(b.LastLog().find("MST node " + b.repository.repo.Data().String()), std::string::npos)
      << b.LastLog();
  ASSERT_TRUE(b.Key(KeyF1));
  ASSERT_TRUE(b.screen->Help()->Visible());
  const auto& lines = b.screen->Help()->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (block view)");
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("copy the block's CID") != std::string::npos; }),
            lines.end());
}

TEST(HistoryFolds, ARecordViewComesBackWithItsFoldsCursorAndScroll) {
  Blocks b;
  b.Command("show app.bsky.feed.post/3aaaaaaaa0012");
  ASSERT_EQ(b.screen->CurrentView(), View::Collection);
  // Fold the facets array, put the cursor below it.
  const auto& doc = b.Pane().Document();
  int64_t array = -1;
  for (int64_t i = 0; i < doc->LineCount(); ++i) {
    if (doc->Path(i) == ".facets" && doc->Opens(i)) array = i;
  }
  ASSERT_GE(array, 0) << doc->Text();
  b.Pane().SetCursor(array);
  ASSERT_TRUE(b.Key(KeyRune, U' '));
  ASSERT_TRUE(b.Pane().Folded(array));
  ASSERT_TRUE(b.Key(KeyDown));
  const int64_t cursor = b.Pane().Cursor();
  ASSERT_GT(cursor, doc->End(array));

  // Away to another record and back, then forward and back once more.
  b.Command("show app.bsky.feed.post/3aaaaaaaa0022");
  EXPECT_FALSE(b.Pane().Folded(array));
  ASSERT_TRUE(b.Key(KeyBackspace));
  EXPECT_NE(b.Pane().Header()[0].find("3aaaaaaaa0012"), std::string::npos);
  EXPECT_TRUE(b.Pane().Folded(array));
  EXPECT_EQ(b.Pane().Cursor(), cursor);
  ASSERT_TRUE(b.Key(KeyRight, 0, ModAlt));
  EXPECT_NE(b.Pane().Header()[0].find("3aaaaaaaa0022"), std::string::npos);
  EXPECT_FALSE(b.Pane().Folded(array));
  ASSERT_TRUE(b.Key(KeyLeft, 0, ModAlt));
  EXPECT_TRUE(b.Pane().Folded(array));
  EXPECT_EQ(b.Pane().Cursor(), cursor);
}

TEST(HistoryFolds, FoldsComeBackOnlyOntoTheDocumentTheyWereMadeOn) {
  // A place keeps its folds with the size of its document: a record a newer commit changed
  // has its containers elsewhere, and gets none of them.
  const auto pane = NewRecordPane("pane", CellStyle{});
  pane->SetCursorEnabled(true);
  pane->SetW(40);
  pane->SetH(12);
  pane->SetActive(true);
  auto doc = [](std::string_view text) {
    return std::make_shared<JsonDocument>(JsonDocument::Layout(text).value());
  };
  const std::string before = R"({"a":{"b":1,"c":2},"d":[1,2,3]})";
  const std::string after = R"({"a":{"b":1,"c":2,"x":3},"d":[1,2,3]})";
  pane->SetDocument("record", {}, doc(before));
  ASSERT_TRUE(pane->ToggleFold(1));  // "a"
  ViewPlace place;
  CapturePanePlace(*pane, place);
  ASSERT_EQ(place.recordFolds, std::vector<int64_t>{1});

  pane->SetDocument("record", {}, doc(after));
  RestorePanePlace(*pane, place);
  EXPECT_TRUE(pane->FoldedLines().empty());
  pane->SetDocument("record", {}, doc(before));
  RestorePanePlace(*pane, place);
  EXPECT_EQ(pane->FoldedLines(), std::vector<int64_t>{1});
  EXPECT_EQ(pane->Cursor(), 1);
}

}  // namespace
}  // namespace kelpo

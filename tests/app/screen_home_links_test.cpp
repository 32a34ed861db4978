// Enter on a record pane row opens the link it holds: an at:// URI of the repository (the
// record at once), a strong reference's CID, a blob (the blob view), another account's
// record (that account loaded as getpds loads it, then the record opened), and targets
// that are not there (said in the log, the view staying).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../support/live_repo.h"
#include "app/app.h"
#include "app/screen_home.h"
#include "atproto/encoding/cid.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

using View = ScreenHome::View;
using testing::json;

const std::string kA = "did:plc:kelpolinksaaaaaaaaaaaaaa";
const std::string kB = "did:plc:kelpolinksbbbbbbbbbbbbbb";
const std::string kParent = "app.bsky.feed.post/3aaaaaaaaaaa2";
const std::string kReply = "app.bsky.feed.post/3aaaaaaaaab22";
const std::string kOtherLike = "app.bsky.feed.like/3aaaaaaaaac22";
const std::string kMissingLike = "app.bsky.feed.like/3aaaaaaaaad22";
const std::string kMissingLink = "com.example.ref/3aaaaaaaaae22";
const std::string kBPost = "app.bsky.feed.post/3bbbbbbbbbb22";

// Works out a record's CID from its DAG-CBOR bytes. It has to agree with the CID the repository
// gives the same record, because the test that follows a CID row finds the parent record by it.
std::string CidOf(const json& record) {
  auto bytes = atproto::EncodeRecordJson(record).value();
  return atproto::Cid::Sha256(atproto::kCodecDagCbor, bytes).String();
}

// The CID of plain bytes under the raw codec, used for the blob and, with a text stored nowhere,
// for a CID that leads to nothing.
std::string RawCid(std::string_view text) {
  return atproto::Cid::Sha256(atproto::kCodecRaw,
                              {reinterpret_cast<const uint8_t*>(text.data()), text.size()})
      .String();
}

// Two accounts' repositories as files named after their DIDs, in a directory of the test's own.
struct Accounts {
  Accounts() {
    // Process id and clock together keep both parallel processes and successive fixtures of one
    // process in separate directories.
    dir = std::filesystem::temp_directory_path() /
          ("kelpo-links-" + std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    const json parent = {{"$type", "app.bsky.feed.post"}, {"createdAt", "2024-01-01T00:00:00.000Z"},
                         {"text", "the parent"}};
    const json bPost = {{"$type", "app.bsky.feed.post"}, {"createdAt", "2024-01-01T00:00:00.000Z"},
                        {"text", "elsewhere"}};
    parentCid = CidOf(parent);
    // The text is 8 bytes long, matching the size the blob object below declares.
    blobCid = RawCid("an image");
    const json ref = {{"cid", parentCid}, {"uri", "at://" + kA + "/" + kParent}};
    const json reply = {
        {"$type", "app.bsky.feed.post"},
        {"createdAt", "2024-01-02T00:00:00.000Z"},
        {"embed",
         {{"$type", "app.bsky.embed.images"},
          {"images", json::array({{{"alt", ""},
                                   {"image",
                                    {{"$type", "blob"},
                                     {"mimeType", "image/png"},
                                     {"ref", {{"$link", blobCid}}},
                                     {"size", 8}}}}})}}},
        {"reply", {{"parent", ref}, {"root", ref}}},
        {"text", "the reply"}};
    const json otherLike = {{"$type", "app.bsky.feed.like"}, {"createdAt", "2024-01-03T00:00:00.000Z"},
                            {"subject", {{"cid", CidOf(bPost)}, {"uri", "at://" + kB + "/" + kBPost}}}};
    // The CID is that of a record that exists while the URI names one that does not. Enter on the
    // URI row must therefore report a missing record and not fall back on the CID.
    const json missingLike = {
        {"$type", "app.bsky.feed.like"},
        {"createdAt", "2024-01-04T00:00:00.000Z"},
        {"subject", {{"cid", parentCid}, {"uri", "at://" + kA + "/app.bsky.feed.post/3zzzzzzzzzz22"}}}};
    // One record with three kinds of link: a bare account, a collection of that account, and a CID
    // that neither a record nor a blob here has.
    const json missingLink = {{"$type", "com.example.ref"},
                              {"account", "at://" + kA},
                              {"collection", "at://" + kA + "/app.bsky.feed.like"},
                              {"target", {{"$link", RawCid("nowhere")}}}};
    testing::LiveRepo a(kA);
    (void)a.Commit({{kParent, parent},
                    {kReply, reply},
                    {kOtherLike, otherLike},
                    {kMissingLike, missingLike},
                    {kMissingLink, missingLink}});
    testing::LiveRepo b(kB);
    (void)b.Commit({{kBPost, bPost}});
    Write(a);
    Write(b);
  }
  ~Accounts() {
    std::error_code ec;
    // The overload with an error code does not throw on a filesystem error, which matters in a
    // destructor.
    std::filesystem::remove_all(dir, ec);
  }
  void Write(const testing::LiveRepo& repo) {
    const auto bytes = repo.Car();
    // Named after the DID, because the fetch in Links builds the path from the id it is asked for.
    std::ofstream(dir / (repo.Did() + ".car"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir;
  std::string parentCid;
  std::string blobCid;
};

// An app whose fetch reads the account files. `accounts` is the first member, so the files exist
// before the constructor body runs, and `app` is the last, so it is gone before they are deleted.
struct Links {
  Links() {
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
    options.fetch = [this](std::string_view id, const std::function<bool()>&) {
      // Tells a link opened within the loaded repository, which leaves the number alone, from one
      // that loads another account.
      ++fetches;
      return LoadPdsFromCar((accounts.dir / (std::string(id) + ".car")).string());
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }
  bool Key(int64_t key) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, 0, ModNone));
  }
  // Runs what a load posts to the loop until it ends, then draws, as the loop does.
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With no load under way the loop is skipped and only the drawing is done, so this can follow
    // any key or command.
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
  // Puts the record pane's cursor on the line with `path` and presses Enter there.
  void EnterOn(const std::string& path) {
    const auto& doc = Pane().Document();
    // A failed ASSERT here returns from this helper only; the test that called it carries on.
    ASSERT_NE(doc, nullptr);
    int64_t line = -1;
    for (int64_t i = 0; i < doc->LineCount() && line < 0; ++i) {
      // An object's opening and closing lines can share a path, so the closing one is passed over.
      if (doc->Path(i) == path && !doc->Closes(i)) line = i;
    }
    ASSERT_GE(line, 0) << path << " in\n" << doc->Text();
    ASSERT_TRUE(Pane().Active());
    Pane().SetCursor(line);
    // Makes sure the cursor really reached the row before Enter is pressed, so a failure is not
    // blamed on the link.
    ASSERT_EQ(Pane().CursorPath(), path);
    Key(KeyEnter);
    Settle();
  }
  ScreenHome& S() { return *screen; }
  bool Logged(const std::string& line) {
    const auto& log = screen->CommandLine()->RawLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::string Shown() { return Pane().Header().empty() ? "" : Pane().Header()[0]; }
  const std::string& LastLog() { return screen->CommandLine()->RawLog().back(); }

  Accounts accounts;
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
  int fetches = 0;
};

TEST(RecordLinks, AnAtUriOrACidOfThisRepositoryOpensTheRecordAtOnce) {
  Links e;
  e.Command("getpds " + kA);
  e.Command("show " + kReply);
  ASSERT_EQ(e.Shown(), "at://" + kA + "/" + kReply);
  // Taken after getpds has made its own fetch, so that any increase comes from following the link.
  const int fetches = e.fetches;
  e.EnterOn(".reply.parent.uri");
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kParent);
  EXPECT_EQ(e.S().CurrentView(), View::Collection);
  EXPECT_EQ(e.S().ViewedCollection(), "app.bsky.feed.post");
  EXPECT_TRUE(e.Pane().Active());
  EXPECT_EQ(e.Pane().Cursor(), 0);
  EXPECT_EQ(e.fetches, fetches);  // nothing loaded

  // The strong reference's row opens its URI; its CID row the record with that CID.
  e.Command("show " + kReply);
  // This row opens the object that holds both the URI and the CID, not a string, and is still a
  // link as a whole.
  e.EnterOn(".reply.root");
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kParent);
  e.Command("show " + kReply);
  e.EnterOn(".reply.parent.cid");
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kParent);

  // A blob, or its ref's $link: the blob view on it.
  e.Command("show " + kReply);
  e.EnterOn(".embed.images[0].image");
  EXPECT_EQ(e.S().CurrentView(), View::Blobs);
  EXPECT_EQ(e.Shown(), "blob " + e.accounts.blobCid);
  e.Command("show " + kReply);
  // The row three levels further in leads to the same blob as the blob object's own row.
  e.EnterOn(".embed.images[0].image.ref.$link");
  EXPECT_EQ(e.Shown(), "blob " + e.accounts.blobCid);

  // A row without a link says so.
  e.Command("show " + kReply);
  e.EnterOn(".text");
  EXPECT_EQ(e.LastLog(), "Nothing to open: .text is not a link.");
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kReply);
}

TEST(RecordLinks, ATargetThatIsNotThereIsLoggedAndTheViewStays) {
  Links e;
  e.Command("getpds " + kA);
  e.Command("show " + kMissingLike);
  e.EnterOn(".subject.uri");
  EXPECT_EQ(e.LastLog(), "record not found: app.bsky.feed.post/3zzzzzzzzzz22");
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kMissingLike);
  EXPECT_EQ(e.S().CurrentView(), View::Collection);

  e.Command("show " + kMissingLink);
  e.EnterOn(".target.$link");
  // With neither a record nor a blob under the CID, the message names the CID itself, and the view
  // stays on the record.
  EXPECT_EQ(e.LastLog(), "No record or blob of this repository has the CID " + RawCid("nowhere"));
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kMissingLink);

  // The path of the whole record. It is an object and no link itself, so the wording differs from
  // that for a plain text row.
  e.EnterOn(".");
  EXPECT_EQ(e.LastLog(), "Nothing to open: . holds no link.");
}

TEST(RecordLinks, ACollectionUriOpensTheCollectionViewAndAnAccountUriTheListing) {
  Links e;
  e.Command("getpds " + kA);
  e.Command("show " + kMissingLink);
  e.EnterOn(".collection");
  EXPECT_EQ(e.S().CurrentView(), View::Collection);
  EXPECT_EQ(e.S().ViewedCollection(), "app.bsky.feed.like");
  // Of the two likes, the key ending in ac22 sorts before the one ending in ad22, so this one
  // comes first.
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kOtherLike);  // its first record
  e.Command("show " + kMissingLink);
  e.EnterOn(".account");
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

TEST(RecordLinks, AnotherAccountsRecordIsLoadedAsGetpdsLoadsItThenOpened) {
  Links e;
  e.Command("getpds " + kA);
  e.Command("show " + kOtherLike);
  const int fetches = e.fetches;
  e.EnterOn(".subject.uri");
  // Exactly one more fetch: the other account is loaded once and the record is then opened from
  // it.
  EXPECT_EQ(e.fetches, fetches + 1);
  EXPECT_TRUE(e.Logged("Opening at://" + kB + "/" + kBPost + ": loading " + kB));
  EXPECT_TRUE(e.Logged("Retrieved: " + kB + " (" + kB + ")"));
  EXPECT_EQ(e.Shown(), "at://" + kB + "/" + kBPost);
  EXPECT_EQ(e.S().CurrentView(), View::Collection);
}

TEST(RecordLinks, ALinkWhoseLoadFailedDoesNotOpenOnALaterLoad) {
  Links e;
  e.Command("getpds " + kA);
  e.Command("show " + kOtherLike);
  const auto car = e.accounts.dir / (kB + ".car");
  const auto aside = e.accounts.dir / "aside";
  // Moving the file away makes the fetch for this account fail, and moving it back lets the later
  // getpds succeed.
  std::filesystem::rename(car, aside);
  e.EnterOn(".subject.uri");
  // The fetch failed: the like stays on show.
  EXPECT_EQ(e.Shown(), "at://" + kA + "/" + kOtherLike);
  std::filesystem::rename(aside, car);
  e.Command("getpds " + kB);
  EXPECT_TRUE(e.Logged("Retrieved: " + kB + " (" + kB + ")"));
  // A plain getpds ends on the listing. Had the failed link still been waiting, this load of the
  // same account would have opened the post in the collection view.
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

}  // namespace
}  // namespace kelpo

// The home screen's explorer on the simulation terminal: the collection view and back, the
// commands show, commit, blobs, saveblob and help, the F1 overlay, the listing's filter,
// copying with OSC 52, and the listing reset after every load.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/clipboard.h"
#include "app/screen_home.h"
#include "atproto/encoding/base_encoding.h"
#include "data/models/pds_fetch.h"
#include "data/record_access.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/help_overlay.h"
#include "widgets/json_content.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {
namespace {

// Paths hang off the source directory that the build passes in as a macro, so a fixture named
// two-collections is read from tests/fixtures/repos/two-collections.car under it. The std::string
// wrapper is what lets + join the pieces at run time.
const std::string kRepos = std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos";
// The DID of the account in two-collections.car. Expected URIs and messages are built from it, so
// it has to match that fixture.
constexpr const char* kTwoDid = "did:plc:kelpofixture22222222222a";

using View = ScreenHome::View;

// The home screen in an App whose fetches open fixture files by name.
struct Explorer {
  // The factories below capture `this` and fill in `sim` and `screen`, which the helpers then use
  // without a null check. The object must therefore stay where it was constructed for as long as
  // the App may call them.
  explicit Explorer(int64_t width = 100, int64_t height = 30) {
    App::Options options;
    options.terminal = [this, width, height]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(width, height);
      // The raw pointer is taken before ownership leaves through the return value. It lets the
      // tests read cells and raw output, and is good only while the App's terminal lives.
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    // The argument of getpds is taken as a fixture's base name, with no network involved: "getpds
    // empty" loads kRepos + "/empty.car". The second parameter is ignored.
    options.fetch = [](std::string_view id, const std::function<bool()>&) {
      return LoadPdsFromCar(kRepos + "/" + std::string(id) + ".car");
    };
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function with a value
    // expression, which a constructor does not allow.
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }

  // Draws before it hands over the key, so the screen handles it with the layout and focus of the
  // current state, as after a frame of the real loop. The terminal still holds the picture from
  // before the key afterwards; call Screen() to see its effect. The result says whether the screen
  // took the key.
  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  bool Rune(char32_t r) { return Key(KeyRune, r); }
  // Sends one rune for each byte, so the text has to be ASCII: a multi-byte UTF-8 character would
  // arrive as several wrong runes.
  void Type(std::string_view text) {
    for (char c : text) Rune(static_cast<char32_t>(c));
  }
  // Puts the line straight into the command line widget and presses Enter there, without going
  // through the screen's key routing. A test can thus run a command whichever pane has the focus,
  // even while the command line pane is hidden.
  void Command(std::string_view line) {
    const auto& cli = screen->CommandLine();
    const bool wasActive = cli->Active();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    // The focus goes back to what it was, except that a command line which the command has taken
    // out of the body stays inactive. Otherwise a hidden pane would count as focused after a
    // `show` that opened a view, and the focus checks that follow would be wrong.
    cli->SetActive(wasActive && screen->Body()->Contains(cli));
    SettleLoad();
  }
  // Loads run off the loop's thread: waits for one that the command started, handing its
  // results to the screen as the loop would.
  void SettleLoad() {
    // The limit keeps a stuck load from hanging the test run: after 20 seconds the wait just ends
    // and the caller's own expectations fail. With no load running the loop is not entered at all.
    // The results arrive as posted closures, so waiting without running them would never see the
    // load finish.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen->LoadInProgress() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Redraws from an empty terminal, so that text left over from an earlier frame cannot satisfy or
  // break a search in the result.
  std::string Screen() {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  }
  // Needs at least one logged line, since back() on an empty log is undefined.
  const std::string& LastLog() { return screen->CommandLine()->RawLog().back(); }
  ScreenHome& S() { return *screen; }
  // Gives an empty string when the pane has no document, so a missing record shows up as a failed
  // comparison and not as a null dereference.
  std::string RecordText() {
    const auto& doc = screen->RecordView()->Document();
    return doc ? doc->Text() : std::string();
  }

  // Members are destroyed in reverse order, so `app`, declared last, goes first, while the config
  // store it was constructed with still exists. `sim` owns nothing.
  ConfigStore config;
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

// Builds the text expected in the record pane from the snapshot. Parsing into ordered_json keeps
// the fields in the order RecordJsonOf gave them, where plain nlohmann::json would sort them by
// name; dump(2) then indents by two blanks.
std::string Indented(const RepoSnapshot& pds, const std::string& path) {
  auto json = RecordJsonOf(pds, path);
  EXPECT_TRUE(json) << path;
  return nlohmann::ordered_json::parse(*json).dump(2);
}

TEST(Explorer, RightOpensTheCollectionAndLeftComesBackToIt) {
  Explorer e;
  e.Command("getpds two-collections");
  ASSERT_TRUE(e.Key(KeyDown));  // app.bsky.feed.post
  ASSERT_TRUE(e.Key(KeyRight));
  EXPECT_EQ(e.S().CurrentView(), View::Collection);
  EXPECT_EQ(e.S().ViewedCollection(), "app.bsky.feed.post");
  EXPECT_EQ(e.S().Body()->Widgets()[0]->Id(), "home.layout.collection");
  EXPECT_TRUE(e.S().KeyPane()->Active());
  std::string shown = e.Screen();
  EXPECT_NE(shown.find("┌app.bsky.feed.post (3)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("│3lbc2aaaaaa2a"), std::string::npos) << shown;
  const std::string uri = std::string("at://") + kTwoDid + "/app.bsky.feed.post/3lbc2aaaaaa2a";
  EXPECT_EQ(e.S().RecordView()->Header()[0], uri);
  // The URI has 70 characters and the record pane gets just part of the 100 columns, so its first
  // 60 are looked for on screen. The whole URI was compared through Header() above.
  EXPECT_NE(shown.find("│" + uri.substr(0, 60)), std::string::npos) << shown;
  EXPECT_EQ(e.RecordText(), Indented(*e.S().ActivePds(), "app.bsky.feed.post/3lbc2aaaaaa2a"));

  // The record follows the key list's cursor.
  ASSERT_TRUE(e.Key(KeyDown));
  EXPECT_EQ(e.RecordText(), Indented(*e.S().ActivePds(), "app.bsky.feed.post/3lbc2bbbbbb2a"));

  ASSERT_TRUE(e.Key(KeyLeft));
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
  EXPECT_EQ(e.S().Body()->Widgets()[0]->Id(), "home.layout.columns");
  EXPECT_TRUE(e.S().Listing()->Active());
  // The listing still stands on row 1, the collection that was opened, and has not gone back to
  // the top.
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 1);
  // Up and Down move in the listing again.
  ASSERT_TRUE(e.Key(KeyUp));
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 0);
}

TEST(Explorer, VimKeysLAndHOnlyInVimMode) {
  Explorer e;
  e.Command("getpds two-collections");
  // Outside vim mode `l` is not taken at all, which is why the result is false and the view stays.
  EXPECT_FALSE(e.Rune(U'l'));
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
  // Settings > Toggle Vim Mode reaches the explorer's lists too.
  e.Key(KeyEsc);
  e.Rune(U's');
  e.Rune(U'v');
  e.Key(KeyEsc);
  ASSERT_TRUE(e.config.GetBool("vimMode"));
  // The first collection holds the single key "self", so the cursor moves on to one where a later
  // `j` in the key list has a second row to go to.
  EXPECT_TRUE(e.Rune(U'j'));  // app.bsky.feed.post, three records
  EXPECT_TRUE(e.Rune(U'l'));
  EXPECT_EQ(e.S().CurrentView(), View::Collection);
  EXPECT_TRUE(e.Rune(U'j'));
  EXPECT_EQ(e.S().KeyPane()->Current(), 1);
  EXPECT_TRUE(e.Rune(U'l'));  // into the record pane
  EXPECT_TRUE(e.S().RecordView()->Active());
  EXPECT_TRUE(e.Rune(U'h'));  // at its left edge: back to the keys
  EXPECT_TRUE(e.Rune(U'h'));
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

TEST(Explorer, TabCyclesTheKeyListTheRecordPaneAndTheCommandLine) {
  Explorer e;
  e.Command("getpds two-collections");
  // Tab goes round the panes that are in the body. Without the command line there, the cycle would
  // have two stops and the second Tab would land on the key list.
  e.Key(KeyF12);  // the command line pane shown again
  e.Key(KeyRight);
  ASSERT_TRUE(e.S().KeyPane()->Active());
  e.Key(KeyTab);
  EXPECT_TRUE(e.S().RecordView()->Active());
  EXPECT_FALSE(e.S().KeyPane()->Active());
  e.Key(KeyTab);
  EXPECT_TRUE(e.S().CommandLine()->Active());
  EXPECT_FALSE(e.S().RecordView()->Active());
  e.Key(KeyTab);  // from the last pane round to the first
  EXPECT_TRUE(e.S().KeyPane()->Active());
  // Enter on the key list gives the record pane the focus; Left at its edge gives it back.
  e.Key(KeyEnter);
  EXPECT_TRUE(e.S().RecordView()->Active());
  e.Key(KeyLeft);
  EXPECT_TRUE(e.S().KeyPane()->Active());
}

TEST(Explorer, ShowOpensCollectionsAndRecordsAndExplainsWhatItCannot) {
  Explorer e;
  e.Command("show app.bsky.feed.post");
  EXPECT_EQ(e.LastLog(), "No repository loaded: getpds or opencar first.");
  e.Command("getpds two-collections");
  const std::string did = kTwoDid;
  // `cursor` and `recordFocused` are read just for rows with an empty `log`; the failing rows fill
  // them with 0 and false. Naming a record selects its row and focuses the record pane:
  // 3lbc2bbbbbb2a is the second key of its collection, hence cursor 1, and 3lbc2cccccc2a the
  // third, hence 2. Naming a collection leaves the focus on the key list at row 0.
  const struct {
    std::string line;
    std::string log;     // empty: the view opens
    int64_t cursor;      // the key list's cursor when it opens
    bool recordFocused;  // the record pane has the focus
  } cases[] = {
      {"show app.bsky.feed.post", "", 0, false},
      {"show app.bsky.feed.post/", "", 0, false},
      {"show app.bsky.feed.post/3lbc2bbbbbb2a", "", 1, true},
      {"show at://" + did + "/app.bsky.feed.post/3lbc2cccccc2a", "", 2, true},
      {"show at://" + did + "/app.bsky.actor.profile", "", 0, false},
      {"show", "No collection or record given.", 0, false},
      {"show ", "No collection or record given.", 0, false},
      {"show at://did:plc:someoneelse2222222222/app.bsky.feed.post/x",
       "at://did:plc:someoneelse2222222222/app.bsky.feed.post/x is not in the loaded repository (" + did + ")", 0, false},
      {"show com.example.missing", "collection not found: com.example.missing", 0, false},
      {"show app.bsky.feed.post/3lbc2zzzzzz2a", "record not found: app.bsky.feed.post/3lbc2zzzzzz2a", 0, false},
      {"show not-an-nsid", "invalid collection not-an-nsid: ", 0, false},
      // The word after the blank is ignored.
      {"show app.bsky.feed.post/bad key", "record not found: app.bsky.feed.post/bad", 0, false},
      {"show a.b.c/d/e", "not a collection or record: a.b.c/d/e", 0, false},
      {"show app.bsky.feed.post/..", "invalid record key ..: ", 0, false},
      // An at:// URI is read whole: what is wrong with it is said as such.
      {"show at://" + did + "/app.bsky.feed.post/", "", 0, false},
      {"show at://bad", "invalid AT URI at://bad: handle syntax didn't validate via regex: bad", 0,
       false},
      {"show at://", "invalid AT URI at://: expected AT account identifier, got empty string", 0,
       false},
      {"show at://" + did + "/not-an-nsid", "invalid AT URI at://" + did + "/not-an-nsid: ", 0,
       false},
      {"show at://" + did + "/app.bsky.feed.post/a/b",
       "invalid AT URI at://" + did + "/app.bsky.feed.post/a/b: ", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Brings every case to the same start, whatever view the one before left behind. After a
    // record was shown the focus is in the record pane, where Left merely returns to the keys;
    // opening a collection first puts the focus on the key list, so that a single Left reaches the
    // listing.
    e.S().Listing()->SetSelectedIndex(0);
    e.Command("show app.bsky.actor.profile");
    e.Key(KeyLeft);
    ASSERT_EQ(e.S().CurrentView(), View::Listing);
    // Counted after the reset, so that lines from earlier cases do not matter: a view that opens
    // must leave the count as it is, and a refusal writes its first line at index `logged`.
    const size_t logged = e.S().CommandLine()->RawLog().size();
    e.Command(c.line);
    if (c.log.empty()) {
      EXPECT_EQ(e.S().CommandLine()->RawLog().size(), logged);
      EXPECT_EQ(e.S().CurrentView(), View::Collection);
      EXPECT_EQ(e.S().KeyPane()->Current(), c.cursor);
      EXPECT_EQ(e.S().RecordView()->Active(), c.recordFocused);
      EXPECT_EQ(e.S().KeyPane()->Active(), !c.recordFocused);
      EXPECT_FALSE(e.S().Body()->Contains(e.S().CommandLine()));
    } else {
      ASSERT_GT(e.S().CommandLine()->RawLog().size(), logged);
      const std::string& first = e.S().CommandLine()->RawLog()[logged];
      // Compared as a prefix, because several expected texts stop at ": " and leave the parser's
      // own reason open.
      EXPECT_EQ(first.rfind(c.log, 0), 0u) << first;
      EXPECT_EQ(e.S().CurrentView(), View::Listing);
    }
  }
  // Left from a collection opened by show highlights that collection in the listing.
  e.Command("show app.bsky.feed.post/3lbc2bbbbbb2a");
  e.Key(KeyTab);  // record pane -> key list (the command line is hidden)
  ASSERT_TRUE(e.S().KeyPane()->Active());
  e.Key(KeyLeft);
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 1);
  EXPECT_EQ(e.S().JsonPane()->Contents()[1], "  \"3lbc2aaaaaa2a\",");
}

TEST(Explorer, TheRecordPaneShowsTheDataModelFormOfEveryKind) {
  Explorer e;
  e.Command("opencar " + kRepos + "/data-model.car");
  e.Command("show com.example.kitchen/sink");
  const std::string text = e.RecordText();
  EXPECT_EQ(text, Indented(*e.S().ActivePds(), "com.example.kitchen/sink"));
  // The comparison above uses RecordJsonOf on its expected side and would not notice a wrong form
  // coming from there. These literals pin it down independently: bytes and links as objects with
  // one marked field, the emoji left as it is, and the tab, quote and backslash escaped.
  for (const char* part : {"\"$bytes\": \"AAECA/r7/A\"", "\"$link\": \"bafyreidykglsfhoixmivffc5",
                           "\"unicode\": \"emoji 🐙 and tab\\t and quote \\\" and backslash \\\\\""}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  e.Command("show app.bsky.feed.post/3lbc2ddddddda");
  EXPECT_NE(e.RecordText().find("\"$type\": \"blob\""), std::string::npos);
}

TEST(Explorer, CommitShowsTheCommitBlockInItsDataModelFormWithItsCid) {
  Explorer e;
  e.Command("commit");
  EXPECT_EQ(e.LastLog(), "No repository loaded: getpds or opencar first.");
  e.Command("getpds two-collections");
  e.Command("commit");
  EXPECT_EQ(e.S().CurrentView(), View::Commit);
  EXPECT_EQ(e.S().Body()->Widgets()[0]->Id(), "home.layout.document");
  EXPECT_TRUE(e.S().RecordView()->Active());
  const atproto::Repository& repo = e.S().ActivePds()->Repository();
  EXPECT_EQ(e.S().RecordView()->Header(),
            (std::vector<std::string>{std::string("commit of at://") + kTwoDid,
                                      "CID " + repo.CommitCid().String()}));
  // Parsed back and compared field by field with the decoded commit, so the checks do not depend
  // on layout or field order.
  const auto commit = nlohmann::ordered_json::parse(e.RecordText());
  EXPECT_EQ(commit["did"], kTwoDid);
  EXPECT_EQ(commit["version"], 3);
  EXPECT_EQ(commit["rev"], repo.GetCommit().rev);
  EXPECT_EQ(commit["data"]["$link"], repo.GetCommit().data.String());
  EXPECT_TRUE(commit["prev"].is_null());
  EXPECT_EQ(commit["sig"]["$bytes"],
            atproto::Base64Encode(repo.GetCommit().sig, false));
  // y copies the commit's CID.
  e.Rune(U'y');
  // Raw output accumulates over the life of the terminal. Exact equality holds here because this
  // is the first copy made in this Explorer.
  EXPECT_EQ(e.sim->RawOutput(), Osc52Sequence(repo.CommitCid().String()));
  // Left at the left edge goes back to the listing.
  e.Key(KeyLeft);
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

TEST(Explorer, BlobsListsTheReferencedBlobsWithTheirDetails) {
  Explorer e;
  e.Command("getpds two-collections");
  e.Key(KeyF12);
  e.Command("blobs");
  EXPECT_EQ(e.LastLog(), "No blobs: no record of this repository refers to one.");
  EXPECT_EQ(e.S().CurrentView(), View::Listing);

  e.Command("opencar " + kRepos + "/data-model.car");
  e.Command("blobs");
  EXPECT_EQ(e.S().CurrentView(), View::Blobs);
  const std::string cid = "bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm";
  // Rows stand for distinct blobs, not for references: two records refer to this one, which gives
  // a single row and two entries under "records" below.
  ASSERT_EQ(e.S().KeyPane()->RowCount(), 1);
  EXPECT_EQ(e.S().KeyPane()->Model()->Item(0), cid);
  EXPECT_EQ(e.S().RecordView()->Header()[0], "blob " + cid);
  const auto details = nlohmann::json::parse(e.RecordText());
  EXPECT_EQ(details["mimeType"], "image/jpeg");
  EXPECT_EQ(details["size"], 12345);
  EXPECT_EQ(details["records"].size(), 2u);
  EXPECT_TRUE(e.Key(KeyLeft));
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

// The commands follow the order of the checks: a loaded repository, then an argument, then a CID
// that parses, then a hash that can be verified. Each one passes the checks before its own, so the
// message names the stage that refused it.
TEST(Explorer, SaveblobChecksItsArgumentBeforeAnyDownload) {
  Explorer e;
  e.Command("saveblob bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm");
  EXPECT_EQ(e.LastLog(), "No repository loaded: getpds or opencar first.");
  e.Command("getpds two-collections");
  e.Command("saveblob");
  EXPECT_EQ(e.LastLog(), "Usage: 'saveblob <cid>'");
  e.Command("saveblob ../../x");
  EXPECT_EQ(e.LastLog().rfind("invalid CID ../../x: ", 0), 0u) << e.LastLog();
  // This one does parse as a CID and so gets past the previous check; it is refused for its hash
  // function.
  e.Command("saveblob bafkqaaa");
  EXPECT_EQ(e.LastLog(), "unsupported CID bafkqaaa: only SHA-256 CIDs can be checked");
}

TEST(Explorer, CopyWritesOsc52WithTheUriOrTheJson) {
  Explorer e;
  e.Command("getpds two-collections");
  e.Key(KeyDown);
  e.Key(KeyRight);
  ASSERT_TRUE(e.Rune(U'y'));
  const std::string uri = std::string("at://") + kTwoDid + "/app.bsky.feed.post/3lbc2aaaaaa2a";
  // The sequence for the URI is spelled out by hand, with ESC ]52;c; in front and BEL at the end,
  // so that Osc52Sequence is not tested against itself. Once that holds, the JSON copy further
  // down can rely on the function.
  auto b64 = [](const std::string& s) {
    return atproto::Base64Encode({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, true);
  };
  EXPECT_EQ(e.sim->RawOutput(), "\x1b]52;c;" + b64(uri) + "\a");
  EXPECT_EQ(e.LastLog(), "Copied " + uri + " to the clipboard");
  EXPECT_TRUE(e.S().Body()->Contains(e.S().CommandLine()));

  // The message about the copy brought the command line pane back, as just checked; F12 hides it
  // again.
  e.Key(KeyF12);
  e.Key(KeyTab);  // the record pane
  ASSERT_TRUE(e.S().RecordView()->Active());
  ASSERT_TRUE(e.Rune(U'Y'));
  const std::string json = e.RecordText();
  // The second copy is appended to the first, so the expected output is both sequences one after
  // the other.
  EXPECT_EQ(e.sim->RawOutput(), "\x1b]52;c;" + b64(uri) + "\a" + Osc52Sequence(json));
  // size() counts bytes of UTF-8, not characters, and the message says bytes accordingly.
  EXPECT_EQ(e.LastLog(), "Copied the JSON of " + uri + " (" + std::to_string(json.size()) +
                             " bytes) to the clipboard");
  // Nothing is copied from the listing.
  e.Key(KeyF12);
  e.Key(KeyTab);
  e.Key(KeyLeft);
  const std::string before = e.sim->RawOutput();
  EXPECT_FALSE(e.Rune(U'y'));
  EXPECT_EQ(e.sim->RawOutput(), before);
}

TEST(Explorer, HelpListsKeysAndCommandsAndF1ShowsThemUntilAKey) {
  Explorer e;
  e.Command("help");
  // The log is joined into one text, so the test asks that each key and command is mentioned and
  // not on which line.
  std::string all;
  for (const auto& line : e.S().CommandLine()->RawLog()) all += line + "\n";
  for (const char* what : {"getpds", "opencar", "show <collection>", "commit", "blobs",
                           "saveblob <cid>", "help", "F1", "F12", "Right, l", "/"}) {
    EXPECT_NE(all.find(what), std::string::npos) << what;
  }
  e.Command("getpds two-collections");
  e.Key(KeyRight);
  ASSERT_TRUE(e.Key(KeyF1));
  EXPECT_TRUE(e.S().Help()->Visible());
  std::string shown = e.Screen();
  EXPECT_NE(shown.find("Help (any key closes)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Keys (collection view)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("n, N"), std::string::npos) << shown;
  // The key that closes it does nothing else.
  ASSERT_TRUE(e.Key(KeyDown));
  EXPECT_FALSE(e.S().Help()->Visible());
  EXPECT_EQ(e.S().KeyPane()->Current(), 0);
  EXPECT_EQ(e.Screen().find("Help (any key closes)"), std::string::npos);
}

TEST(Explorer, TheListingFilterNarrowsTheCollectionsAndEscRestoresThem) {
  Explorer e;
  e.Command("opencar " + std::string(KELPO_SOURCE_DIR) + "/examples/demo.car");
  e.Key(KeyDown);  // app.bsky.feed.like
  ASSERT_TRUE(e.Rune(U'/'));
  e.Type("feed.p");
  EXPECT_EQ(e.S().Listing()->GetAllItems(), (std::vector<std::string>{"app.bsky.feed.post"}));
  EXPECT_EQ(e.S().JsonPane()->Contents()[1].rfind("  \"3lbda", 0), 0u);
  std::string shown = e.Screen();
  // The blank after the text marks a filter still being typed. Once Enter keeps it, the frame's
  // line follows the text directly, which is what the next screen check looks for.
  EXPECT_NE(shown.find("└/feed.p "), std::string::npos) << shown;
  // While typing, keys are the filter's: Esc does not open the menu.
  e.Key(KeyEnter);
  EXPECT_NE(e.Screen().find("└/feed.p─"), std::string::npos);
  // Opens the kept filter for editing with its text in place: "feed.p" loses its last letter and
  // gains an l, giving "feed.l", which matches app.bsky.feed.like alone.
  e.Rune(U'/');
  e.Key(KeyBackspace2);
  e.Type("l");
  EXPECT_EQ(e.S().Listing()->GetAllItems(), (std::vector<std::string>{"app.bsky.feed.like"}));
  e.Key(KeyEnter);
  e.Type("x");  // not typing any more: an unbound key
  EXPECT_EQ(e.S().Listing()->GetAllItems().size(), 1u);
  // Esc drops the kept filter, on the collection that was highlighted; the next Esc is the menu.
  ASSERT_TRUE(e.Key(KeyEsc));
  EXPECT_EQ(e.S().Listing()->GetAllItems().size(), 4u);
  EXPECT_EQ(e.S().Listing()->GetSelectedItem(), "app.bsky.feed.like");
  EXPECT_EQ(e.Screen().find("└/"), std::string::npos);
  ASSERT_TRUE(e.Key(KeyEsc));
  EXPECT_NE(e.Screen().find("Exit"), std::string::npos);
  e.Key(KeyEsc);
  // A filter that matches nothing says so in the JSON pane.
  e.Rune(U'/');
  e.Type("zzz");
  EXPECT_TRUE(e.S().Listing()->GetAllItems().empty());
  EXPECT_EQ(e.S().JsonPane()->Contents(),
            (std::vector<std::string>{"No collection matches the filter."}));
  // Esc while still typing also drops the filter, with no Enter needed before it, and all four
  // collections return.
  e.Key(KeyEsc);
  EXPECT_EQ(e.S().Listing()->GetAllItems().size(), 4u);
}

TEST(Explorer, EveryLoadPutsTheCursorOnTheFirstCollectionAndShowsItsKeys) {
  Explorer e;
  e.Command("getpds two-collections");
  e.Key(KeyDown);
  ASSERT_EQ(e.S().Listing()->SelectedIndex(), 1);
  e.Key(KeyF12);
  // A repository with fewer collections: the cursor does not stay past its end.
  e.Command("getpds whole-float");
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 0);
  EXPECT_EQ(e.S().JsonPane()->Contents(), (std::vector<std::string>{"[", "  \"one\"", "]"}));
  const std::string shown = e.Screen();
  EXPECT_NE(shown.find("│com.example.float"), std::string::npos);
  // Row 0 is the menu bar, row 1 the frame's top edge and column 0 its left side, so this cell is
  // the first character of the first item. Reverse video there means that the highlight is drawn
  // on it.
  EXPECT_TRUE(e.sim->Cell(1, 2).style.Has(AttrReverse));
  // A load from the collection view returns to the listing.
  e.Key(KeyRight);
  ASSERT_EQ(e.S().CurrentView(), View::Collection);
  e.Key(KeyF12);
  e.Command("getpds two-collections");
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
  EXPECT_EQ(e.S().JsonPane()->Contents(), (std::vector<std::string>{"[", "  \"self\"", "]"}));
  // A repository without records says so.
  e.Key(KeyF12);
  e.Command("getpds empty");
  EXPECT_TRUE(e.S().Listing()->GetAllItems().empty());
  EXPECT_EQ(e.S().JsonPane()->Contents(),
            (std::vector<std::string>{"This repository has no records."}));
  // With no collection under the cursor there is nothing to open, so Right is not taken and the
  // view stays.
  EXPECT_FALSE(e.Key(KeyRight));
  EXPECT_EQ(e.S().CurrentView(), View::Listing);
}

TEST(Explorer, At80By24EveryPaneAboveTheCommandLineKeepsItsBottomEdge) {
  Explorer e(80, 24);
  e.Command("opencar " + std::string(KELPO_SOURCE_DIR) + "/examples/demo.car");
  e.Key(KeyF12);
  ASSERT_TRUE(e.S().Body()->Contains(e.S().CommandLine()));
  const auto& cli = *e.S().CommandLine();
  // Checks the seam between the upper part and the command line pane in whatever view is open. The
  // pane has to be in the body when this is called.
  auto edgesAbove = [&](const std::string& what) {
    SCOPED_TRACE(what);
    // Drawing comes first because it lays out the panes; a position read earlier could belong to
    // the previous view.
    e.Screen();
    // GetY() counts from the top of the body, which is one row down the screen. If it is 17, the
    // pane's top edge is on screen row 18 and the upper part has to end on row 17, so the same
    // number serves as the screen row of that last edge.
    const int64_t edge = cli.GetY();  // the body starts on row 1: the row above the pane
    EXPECT_EQ(e.sim->Cell(0, edge).ch, U'└') << e.sim->ScreenText();
    EXPECT_EQ(e.sim->Cell(0, edge + 1).ch, U'┌') << e.sim->ScreenText();
    // Every frame of the upper part ends on that row: no side runs on into the pane.
    for (int64_t x = 0; x < 80; ++x) {
      const char32_t c = e.sim->Cell(x, edge).ch;
      EXPECT_TRUE(c != U'│') << what << " column " << x << "\n" << e.sim->ScreenText();
    }
  };
  edgesAbove("listing");
  ASSERT_TRUE(e.Key(KeyDown));  // app.bsky.feed.like
  ASSERT_TRUE(e.Key(KeyRight));
  ASSERT_EQ(e.S().CurrentView(), View::Collection);
  edgesAbove("collection");
  const int64_t edge = cli.GetY();
  // The key pane's width is also the column of its right border here, and the record pane's left
  // border stands right beside it. Both corners must close on the same row.
  EXPECT_EQ(e.sim->Cell(e.S().KeyPane()->GetW(), edge).ch, U'┘');
  EXPECT_EQ(e.sim->Cell(e.S().KeyPane()->GetW() + 1, edge).ch, U'└');
  // The filter is typed into the key list's bottom edge.
  e.Rune(U'/');
  e.Type("3lbeb");
  std::string shown = e.Screen();
  EXPECT_EQ(e.sim->RowText(edge).rfind("└/3lbeb", 0), 0u) << shown;
  e.Key(KeyEnter);
  // Enter kept the filter and Esc drops it, so the key list is complete again before the focus
  // moves on.
  e.Key(KeyEsc);
  // A search, on the record pane's bottom edge.
  e.Key(KeyTab);
  ASSERT_TRUE(e.S().RecordView()->Active());
  e.Rune(U'/');
  e.Type("subject");
  e.Key(KeyEnter);
  shown = e.Screen();
  // "(1/1)" is the current match and the number of matches, drawn into the frame's bottom line
  // beside the search text.
  EXPECT_NE(e.sim->RowText(edge).find("/subject (1/1)"), std::string::npos) << shown;
  // The commit view, alone above the pane, and the listing again.
  e.Command("commit");
  // Opening the commit view hides the command line pane, and the edge check needs it back.
  e.Key(KeyF12);
  edgesAbove("commit");
  e.Key(KeyLeft);
  ASSERT_EQ(e.S().CurrentView(), View::Listing);
  edgesAbove("listing again");
}

TEST(Explorer, AKeyFilterMatchingNothingLeavesTheRecordPaneWithoutARecord) {
  Explorer e;
  e.Command("getpds two-collections");
  e.Key(KeyDown);
  e.Key(KeyRight);
  ASSERT_NE(e.S().RecordView()->Document(), nullptr);
  e.Rune(U'/');
  e.Type("zzz");
  EXPECT_EQ(e.S().KeyPane()->RowCount(), 0);
  EXPECT_EQ(e.S().RecordView()->Document(), nullptr);
  EXPECT_TRUE(e.S().RecordView()->Header().empty());
  std::string shown = e.Screen();
  EXPECT_NE(shown.find("│No record matches the filter."), std::string::npos) << shown;
  // The key must be gone from the whole screen: neither the list nor a record header left from
  // before the filter may still show it.
  EXPECT_EQ(shown.find("3lbc2aaaaaa2a"), std::string::npos) << shown;
  // Letting keys through again shows the record under the cursor.
  for (int i = 0; i < 3; ++i) e.Key(KeyBackspace2);
  EXPECT_EQ(e.S().RecordView()->Header()[0],
            std::string("at://") + kTwoDid + "/app.bsky.feed.post/3lbc2aaaaaa2a");

  // The same in the blob list.
  e.Key(KeyEsc);
  e.Key(KeyF12);
  e.Command("opencar " + kRepos + "/data-model.car");
  e.Command("blobs");
  e.Rune(U'/');
  e.Type("zzz");
  EXPECT_EQ(e.S().RecordView()->Document(), nullptr);
  shown = e.Screen();
  EXPECT_NE(shown.find("│No blob matches the filter."), std::string::npos) << shown;
}

TEST(Explorer, APageMoveOnTheListingShowsTheHighlightedCollection) {
  Explorer e;
  e.Command("opencar " + std::string(KELPO_SOURCE_DIR) + "/examples/demo.car");
  ASSERT_EQ(e.S().Listing()->SelectedIndex(), 0);
  // Compares what a page move left in the JSON pane with what Enter shows for the same row. The
  // contents are copied first, as Enter may replace them. A page move that changed the highlight
  // without updating the pane would make this false.
  auto shownByEnter = [&] {
    const std::vector<std::string> paged = e.S().JsonPane()->Contents();
    e.Key(KeyEnter);
    return paged == e.S().JsonPane()->Contents();
  };
  ASSERT_TRUE(e.Key(KeyPgDn));
  EXPECT_EQ(e.S().Listing()->GetSelectedItem(), "app.bsky.graph.follow");
  EXPECT_EQ(e.S().JsonPane()->Contents()[1], "  \"3lbfa2222222a\",");
  EXPECT_TRUE(shownByEnter());
  ASSERT_TRUE(e.Key(KeyPgUp));
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 0);
  EXPECT_EQ(e.S().JsonPane()->Contents(), (std::vector<std::string>{"[", "  \"self\"", "]"}));
  // In vim mode Ctrl-F and Ctrl-B page too.
  e.S().Listing()->SetVimMode(true);
  ASSERT_TRUE(e.Key(KeyCtrlF, 0, ModCtrl));
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 3);
  EXPECT_TRUE(shownByEnter());
  // A page move at the end changes nothing and is still taken.
  EXPECT_TRUE(e.Key(KeyPgDn));
  EXPECT_EQ(e.S().Listing()->SelectedIndex(), 3);
}

TEST(Explorer, TheBlobListDoesNotInheritTheRecordSearch) {
  Explorer e;
  e.Command("opencar " + kRepos + "/data-model.car");
  e.Key(KeyRight);
  e.Key(KeyTab);
  ASSERT_TRUE(e.S().RecordView()->Active());
  e.Rune(U'/');
  e.Type("Level");
  e.Key(KeyEnter);
  ASSERT_EQ(e.S().RecordView()->Query(), "Level");
  e.Key(KeyF12);
  // Both views show their documents in the same record pane, so the query would carry over unless
  // it is cleared on the change of view.
  e.Command("blobs");
  ASSERT_EQ(e.S().CurrentView(), View::Blobs);
  EXPECT_EQ(e.S().RecordView()->Query(), "");
  EXPECT_EQ(e.Screen().find("/Level"), std::string::npos) << e.Screen();
  // Within one view the search stays with the pane from document to document.
  e.Key(KeyLeft);
  e.Key(KeyRight);
  e.Key(KeyTab);
  e.Rune(U'/');
  e.Type("Level");
  e.Key(KeyEnter);
  // With the command line hidden, Tab alternates between the record pane and the key list, so
  // three presses from the record pane end on the keys.
  e.Key(KeyTab);
  e.Key(KeyTab);
  e.Key(KeyTab);
  ASSERT_TRUE(e.S().KeyPane()->Active());
  e.Key(KeyDown);
  EXPECT_EQ(e.S().RecordView()->Query(), "Level");
}

}  // namespace
}  // namespace kelpo

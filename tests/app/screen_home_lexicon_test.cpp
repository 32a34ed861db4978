// Lexicons on the simulation terminal: every record checked after a load (off the loop's
// thread), the collection view counting the invalid ones, the record pane's verdict on its top
// edge, its problem rows marked in the left border, `!` listing them, the cursor row's problem
// or field description on the bottom edge, and the `lexicon` command's schema view on the
// history of views.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app.h"
#include "app/lexicon_controller.h"
#include "app/screen_home.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/help_overlay.h"
#include "widgets/json_document.h"
#include "toolkit/wdgt_simple_list.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"
#include "support/fake_dns_server.h"
#include "support/fake_lexicon_pds.h"
#include "support/live_repo.h"
#include "support/schema_records.h"

namespace kelpo {
namespace {

using nlohmann::json;
using testing::LiveRepo;
using View = ScreenHome::View;

constexpr const char* kDid = "did:plc:lexiconscreen2222222222";
const std::string kUri = std::string("at://") + kDid + "/";
const std::string kGood = "app.bsky.feed.post/3good22222222";
const std::string kBad = "app.bsky.feed.post/3bad222222222";
const std::string kLike = "app.bsky.feed.like/3like2222222a";
const std::string kThing = "com.example.thing/3thing222222a";
// A well-formed CID, so that the like's bad subject URI stays its only problem.
constexpr const char* kCid = "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm";

// A post with two problems (text past 300 graphemes, createdAt missing), a like with one
// (a subject URI that is none), a valid post and a record of a type without a lexicon.
std::vector<LiveRepo::Change> Records() {
  return {{kGood, LiveRepo::Post("hello")},
          {kBad, json{{"$type", "app.bsky.feed.post"}, {"text", std::string(301, 'x')}}},
          {kLike, json{{"$type", "app.bsky.feed.like"},
                       {"subject", {{"uri", "not a uri"}, {"cid", kCid}}},
                       {"createdAt", "2024-01-01T00:00:00.000Z"}}},
          {kThing, json{{"$type", "com.example.thing"}, {"a", 1}}}};
}

// An app on a simulated terminal with a repository of known records. Tests drive it through
// Command() and Key(), pump the loop with Until() and Checked(), and read the drawn cells back.
// Members are destroyed in reverse order, so `app`, declared last, goes first, while the
// configuration, the screen pointer and the repository it was built with still exist.
struct Lexicons {
  explicit Lexicons(int64_t width = 100, int64_t height = 30) {
    repo.Commit(Records());
    // The process id keeps test processes running side by side from writing the same file. Within
    // a process the name is the same for each fixture, so two of them must not be alive at once.
    file = std::filesystem::temp_directory_path() /
           ("kelpo-lexicon-screen-" + std::to_string(::getpid()) + ".car");
    const auto car = repo.Car();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(car.data()), static_cast<std::streamsize>(car.size()));
    config.Set("lexicon_shipped_dir", std::string(KELPO_SOURCE_DIR) + "/share/lexicons");
    config.Set("lexicon_resolution", "off");  // com.example.thing is looked for nowhere else

    App::Options options;
    // Width and height are copied because they are constructor parameters, while the options
    // holding this lambda are moved into the app and may outlive the constructor call.
    options.terminal = [this, width, height]() -> Result<std::unique_ptr<Terminal>> {
      auto t = std::make_unique<SimulationTerminal>(width, height);
      sim = t.get();
      return t;
    };
    options.screen = [this] {
      screen = std::make_shared<ScreenHome>();
      return screen;
    };
    // One name selects the checked-in fixture. Any other, such as the "lexicons" used in the
    // tests, loads the file written above, so switching between the two names is how a test
    // replaces one repository with another.
    options.fetch = [this](std::string_view id, const std::function<bool()>&) {
      if (id == "two-collections") {
        return LoadPdsFromCar(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos/two-collections.car");
      }
      return LoadPdsFromCar(file.string());
    };
    // The app keeps following `config` after this: tests set further keys on the finished fixture,
    // and those take effect as long as they are set before the getpds that reads them.
    app = std::make_unique<App>(config, std::move(options));
    auto ok = app->init();
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().message);
  }
  ~Lexicons() { std::filesystem::remove(file); }

  // Draws before handing over the key, so the key meets a screen laid out for the current state,
  // as it would after a frame of the loop.
  bool Key(int64_t key, char32_t rune = 0, int64_t mods = ModNone) {
    sim->Clear();
    screen->Draw();
    return screen->HandleKey(KeyEvent(key, rune, mods));
  }
  bool Rune(char32_t r) { return Key(KeyRune, r); }
  // Enters the line as a user would. Settling waits for the load only, not for the lexicon check
  // that follows it, so a test that needs verdicts or counts calls Checked() afterwards. With
  // `settle` false no posted closure runs here, which lets a test look at the state in between.
  void Command(std::string_view line, bool settle = true) {
    const auto& cli = screen->CommandLine();
    cli->SetActive(true);
    cli->SetValue(std::string(line));
    cli->HandleKey(KeyEvent(KeyEnter, 0, ModNone));
    cli->SetActive(false);
    if (!settle) return;
    // The result is dropped: a load that never ends shows up in the caller's next assertions.
    Until([this] { return !screen->LoadInProgress(); });
  }
  // Runs the loop's posted closures until `done`, within a generous deadline.
  bool Until(const std::function<bool()>& done) {
    // The condition is tested before each round of closures, so a condition that already holds
    // runs none, and one that records what it sees is asked between rounds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
      app->RunPostedClosures();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Evaluated again, so that running out of time gives false and the caller's ASSERT_TRUE stops
    // the test.
    return done();
  }
  bool Checked() {
    return Until([this] { return !screen->Lexicons().Checking(); });
  }
  std::string Screen() {
    sim->Clear();
    screen->Draw();
    return sim->ScreenText();
  }
  RecordPane& Pane() { return *screen->RecordView(); }
  // Rows on the screen: the body starts under the menu bar. The record pane's top and bottom
  // edges, and the row document line `line` is on.
  static int64_t Top(const toolkit::Widget& w) { return w.GetY() + 1; }
  // GetH() is the distance from the top edge to the bottom edge, not the number of rows: with y 0
  // and height 10 the edges are on screen rows 1 and 11. GetX() + GetW() is the right-hand
  // corner's column in the same way.
  static int64_t Bottom(const toolkit::Widget& w) { return w.GetY() + 1 + w.GetH(); }
  std::string TopEdge() { return sim->RowText(Top(Pane())); }
  std::string BottomEdge() { return sim->RowText(Bottom(Pane())); }
  int64_t RowOf(int64_t line) {
    return Top(Pane()) + 1 + static_cast<int64_t>(Pane().Header().size()) + (line - Pane().Top());
  }
  int64_t LineOf(const std::string& path) {
    const auto& doc = *Pane().Document();
    for (int64_t i = 0; i < doc.LineCount(); ++i) {
      // A closing bracket's line is passed over, so an object's path gives the line that opens it.
      if (!doc.Closes(i) && doc.Path(i) == path) return i;
    }
    return -1;
  }
  // The column where `text` starts on row `y`, -1 when it is not there.
  int64_t ColumnOf(int64_t y, std::u32string_view text) {
    // Compares cell by cell rather than searching RowText(): there a border character takes
    // several bytes, so a byte offset would not be a column. Each character of `text` is taken to
    // fill one cell.
    const int64_t w = sim->Size().first;
    for (int64_t x = 0; x + static_cast<int64_t>(text.size()) <= w; ++x) {
      bool all = true;
      for (size_t i = 0; i < text.size() && all; ++i) all = sim->Cell(x + int64_t(i), y).ch == text[i];
      if (all) return x;
    }
    return -1;
  }
  std::string JoinedLog() {
    std::string all;
    for (const auto& line : screen->CommandLine()->RawLog()) all += line + "\n";
    return all;
  }
  ScreenHome& S() { return *screen; }

  LiveRepo repo{kDid};
  std::filesystem::path file;
  ConfigStore config;
  // Set by the terminal factory and not owned; valid while `app` is alive.
  SimulationTerminal* sim = nullptr;
  std::shared_ptr<ScreenHome> screen;
  std::unique_ptr<App> app;
};

// Bold as well as red, so a problem still stands out without colour: the NO_COLOR test below
// expects what is left of this style, bold alone.
const CellStyle kRed = DefaultAppStyle().Foreground(Color::Palette(1)).Bold(true);
const CellStyle kGreen = DefaultAppStyle().Foreground(Color::Palette(2));

TEST(LexiconScreen, EveryRecordIsCheckedAfterALoadAndTheCollectionViewCountsTheInvalidOnes) {
  Lexicons l;
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  const auto& counts = l.S().Lexicons().Counts();
  // One entry for each collection: the post collection with two records, the like and the thing
  // with one each.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts.at("app.bsky.feed.post").records, 2u);
  EXPECT_EQ(counts.at("app.bsky.feed.post").invalid, 1u);
  EXPECT_EQ(counts.at("app.bsky.feed.like").invalid, 1u);
  // The type is absent from the shipped lexicons and resolution is off, so the record is neither
  // valid nor invalid, and the count text says so instead of giving a number.
  EXPECT_FALSE(counts.at("com.example.thing").lexicon);
  EXPECT_EQ(l.S().Lexicons().CountText("app.bsky.feed.post"), "1 invalid");
  EXPECT_EQ(l.S().Lexicons().CountText("com.example.thing"), "no lexicon");

  // The key list's bottom edge, in red while some are invalid, dim otherwise.
  const struct {
    std::string collection;
    std::string text;
    CellStyle style;
  } cases[] = {
      {"app.bsky.feed.post", "1 invalid", kRed},
      {"com.example.thing", "no lexicon", DefaultAppStyle().Dim(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.collection);
    l.Command("show " + c.collection);
    ASSERT_EQ(l.S().CurrentView(), View::Collection);
    const std::string shown = l.Screen();
    const auto& keys = *l.S().KeyPane();
    const int64_t edge = Lexicons::Bottom(keys);
    // Widened byte by byte, which is right only because the expected texts are ASCII.
    const std::u32string text(c.text.begin(), c.text.end());
    const int64_t at = l.ColumnOf(edge, text);
    ASSERT_GE(at, 0) << shown;
    // One border cell stays between the text and the corner. With x 0 and width 40, "1 invalid"
    // starts at column 30 and ends at 38, column 39 is border and 40 the corner: 30 + 9 = 40 - 1.
    EXPECT_EQ(at + static_cast<int64_t>(text.size()), keys.GetX() + keys.GetW() - 1) << "at its right end\n" << shown;
    EXPECT_EQ(l.sim->Cell(at, edge).style, c.style) << shown;
  }
  // Two records of the post collection: the count does not depend on which is shown.
  l.Command("getpds two-collections");
  ASSERT_TRUE(l.Checked());
  EXPECT_EQ(l.S().Lexicons().CountText("app.bsky.feed.post"), "all valid");
  l.Command("show app.bsky.feed.post");
  const std::string shown = l.Screen();
  const auto& keys = *l.S().KeyPane();
  const int64_t at = l.ColumnOf(Lexicons::Bottom(keys), U"all valid");
  ASSERT_GE(at, 0) << shown;
  EXPECT_EQ(l.sim->Cell(at, Lexicons::Bottom(keys)).style, DefaultAppStyle().Dim(true)) << "no colour";
  EXPECT_EQ(l.S().Lexicons().Counts().count("com.example.thing"), 0u) << "the earlier load's counts are gone";
}

TEST(LexiconScreen, ALoadDropsTheCheckOfTheRepositoryBeforeIt) {
  Lexicons l;
  l.Command("getpds lexicons");  // its check starts; its results may come at any time now
  // Not settled, so the second load is still under way when the watching below begins, and results
  // of the first check can arrive in the middle of it.
  l.Command("getpds two-collections", false);
  bool stale = false;
  // The condition also records what it sees. It is asked between rounds of closures, so it catches
  // stale counts that a later result would replace; a look at the final state alone would miss
  // them.
  ASSERT_TRUE(l.Until([&] {
    const bool second = l.S().Listing()->List().Title().starts_with("did:plc:kelpofixture");
    // The first repository's counts are right as long as that repository is on display, so they
    // are held against the code only once the listing's title shows the second one.
    if (second && l.S().Lexicons().Counts().count("com.example.thing")) stale = true;
    return second && !l.S().Lexicons().Checking();
  }));
  EXPECT_FALSE(stale) << "the first repository's counts came after the second was on display";
  // Shows that the second check did deliver, so the missing com.example.thing is not just an empty
  // table.
  EXPECT_EQ(l.S().Lexicons().Counts().count("app.bsky.feed.post"), 1u);
  EXPECT_EQ(l.S().Lexicons().Counts().count("com.example.thing"), 0u);
}

TEST(LexiconScreen, TheTopEdgeGivesTheVerdictAndTheHeaderStaysAsItWas) {
  Lexicons l;
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  const struct {
    std::string path;
    std::string verdict;
    CellStyle style;
  } cases[] = {
      {kGood, "valid app.bsky.feed.post", kGreen},
      {kBad, "invalid: 2 problems", kRed},
      {kLike, "invalid: 1 problem", kRed},
      {kThing, "no lexicon for com.example.thing", DefaultAppStyle().Dim(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    l.Command("show " + c.path);
    ASSERT_TRUE(l.Pane().Active());
    // The verdict is tested twice, as the pane's data here and as drawn cells below, which tells a
    // wrong verdict from one drawn in the wrong place.
    EXPECT_EQ(l.Pane().GetMarks().verdict, c.verdict);
    const std::string shown = l.Screen();
    EXPECT_TRUE(l.TopEdge().find("┌record─") != std::string::npos) << shown;
    const std::u32string text(c.verdict.begin(), c.verdict.end());
    const int64_t y = Lexicons::Top(l.Pane());
    const int64_t at = l.ColumnOf(y, text);
    ASSERT_GE(at, 0) << shown;
    EXPECT_EQ(at + static_cast<int64_t>(text.size()), l.Pane().GetX() + l.Pane().GetW() - 1) << shown;
    EXPECT_EQ(l.sim->Cell(at, y).style, c.style) << shown;
    // The verdict ends before the corner and must leave it standing.
    EXPECT_EQ(l.sim->Cell(l.Pane().GetX() + l.Pane().GetW(), y).ch, U'┐') << shown;
    // The header's lines are the record's, as before.
    ASSERT_GE(l.Pane().Header().size(), 2u);
    EXPECT_EQ(l.Pane().Header()[0], kUri + c.path);
    // rfind() with position 0 matches at the start only, so this tests a prefix and leaves the
    // rest of the CID open.
    EXPECT_EQ(l.Pane().Header()[1].rfind("CID bafyrei", 0), 0u);
    EXPECT_EQ(l.Pane().Header().size(), 2u);
  }
  // Another view of the pane has no verdict.
  l.Command("commit");
  EXPECT_EQ(l.Pane().GetMarks().verdict, "");
}

TEST(LexiconScreen, ProblemRowsAreMarkedListedByBangAndTheirRuleIsOnTheBottomEdge) {
  Lexicons l;
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  l.Command("show " + kBad);
  std::string shown = l.Screen();
  const int64_t text = l.LineOf(".text");
  ASSERT_GE(text, 0);
  // The text's row and the record's first row (createdAt is missing) carry the mark.
  const int64_t left = l.Pane().GetX();
  for (int64_t line : {int64_t(0), text}) {
    // The mark takes the place of the left border's line character, so it uses no column of the
    // text.
    EXPECT_EQ(l.sim->Cell(left, l.RowOf(line)).ch, U'!') << line << "\n" << shown;
    EXPECT_EQ(l.sim->Cell(left, l.RowOf(line)).style, kRed) << line;
  }
  const int64_t other = l.LineOf(".$type");
  EXPECT_EQ(l.sim->Cell(left, l.RowOf(other)).ch, U'│') << shown;

  // ! lists the problems in the log and puts the cursor on the next problem row.
  ASSERT_EQ(l.Pane().Cursor(), 0);
  ASSERT_TRUE(l.Rune(U'!'));
  const std::string log = l.JoinedLog();
  EXPECT_NE(log.find(kUri + kBad + ": invalid: 2 problems"), std::string::npos) << log;
  EXPECT_NE(log.find("  .text: 301 graphemes, at most 300"), std::string::npos) << log;
  EXPECT_NE(log.find("  .createdAt: required, missing"), std::string::npos) << log;
  EXPECT_EQ(l.Pane().Cursor(), text);
  l.Key(KeyF12);  // the log away again
  shown = l.Screen();
  EXPECT_NE(l.BottomEdge().find(" 301 graphemes, at most 300 "), std::string::npos) << shown;
  EXPECT_NE(l.BottomEdge().find(" .text ┘"), std::string::npos) << shown;
  const int64_t ruleAt = l.ColumnOf(Lexicons::Bottom(l.Pane()), U"301 graphemes");
  ASSERT_GE(ruleAt, 0);
  EXPECT_EQ(l.sim->Cell(ruleAt, Lexicons::Bottom(l.Pane())).style, kRed);
  // Again: the next problem row, wrapping round to the first line (createdAt's object).
  const size_t logged = l.S().CommandLine()->RawLog().size();
  ASSERT_TRUE(l.Rune(U'!'));
  EXPECT_EQ(l.Pane().Cursor(), 0);
  EXPECT_EQ(l.S().CommandLine()->RawLog().size(), logged) << "listed once per record";
  shown = l.Screen();
  EXPECT_NE(l.BottomEdge().find(".createdAt: required, missing"), std::string::npos) << shown;
  // A fold hiding a problem row is marked too.
  l.Command("show " + kLike);
  const int64_t subject = l.LineOf(".subject");
  // Looked up while the subject is still open. The comparison at the end confirms that the problem
  // row lies below the subject's row, so the mark seen there stands for a row the fold hides.
  const int64_t uri = l.LineOf(".subject.uri");
  l.Pane().SetCursor(subject);
  ASSERT_TRUE(l.Pane().ToggleFold(subject));
  shown = l.Screen();
  // RowOf() holds here although something is folded, because the hidden lines come after the
  // subject's row.
  EXPECT_EQ(l.sim->Cell(left, l.RowOf(subject)).ch, U'!') << shown;
  EXPECT_GT(uri, subject);
}

TEST(LexiconScreen, TheBottomEdgeDescribesTheFieldAtTheCursor) {
  Lexicons l;
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  l.Command("show " + kGood);
  l.Pane().SetCursor(l.LineOf(".text"));
  std::string shown = l.Screen();
  const std::string edge = l.BottomEdge();
  // The note follows the pane's left corner, and the cursor's path sits at the right end. A
  // description too long for the space between them is cut with an ellipsis, so the path stays
  // whole.
  EXPECT_NE(edge.find("┘└ The primary post content."), std::string::npos) << shown;
  EXPECT_NE(edge.find("… ─ .text ┘"), std::string::npos) << "cut short before the path\n" << shown;
  // On the first line the cursor is on the record as a whole, so the note is the description of
  // the record type, not of a field.
  l.Pane().SetCursor(0);
  shown = l.Screen();
  EXPECT_NE(l.BottomEdge().find("┘└ Record containing a Bluesky post. ─"), std::string::npos) << shown;
  // ! on a record without problems says so.
  ASSERT_TRUE(l.Rune(U'!'));
  EXPECT_EQ(l.S().CommandLine()->RawLog().back(), kUri + kGood + ": valid app.bsky.feed.post");
  // With no problem row to go to, the cursor stays where it is.
  EXPECT_EQ(l.Pane().Cursor(), 0);
  l.Key(KeyF12);
  // Not focused: neither the path nor the note.
  l.Pane().SetActive(false);
  shown = l.Screen();
  EXPECT_EQ(l.BottomEdge().find("Record containing"), std::string::npos) << shown;
  // A record without a lexicon has no note.
  l.Command("show " + kThing);
  l.Pane().SetCursor(1);
  shown = l.Screen();
  // Border characters straight after the corner mean that no note was drawn, not even an empty one
  // with its spaces.
  EXPECT_NE(l.BottomEdge().find("┘└────"), std::string::npos) << shown;
}

TEST(LexiconScreen, AUsersLexiconWinsAndItsTextReachesTheScreenWithoutControls) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kelpo-lexicon-screen-dir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Declares only an integer "a", which the thing record has with value 1, so the record turns
  // from "no lexicon" into valid once this directory is in use.
  json doc = json::parse(R"({"lexicon": 1, "id": "com.example.thing", "defs": {"main": {
      "type": "record", "key": "any",
      "record": {"type": "object", "properties": {"a": {"type": "integer"}}}}}})");
  // An escape sequence, a bell and 200000 more characters: text from a lexicon file must neither
  // reach the terminal as control codes nor run over the edge of the pane.
  doc["defs"]["main"]["record"]["properties"]["a"]["description"] = "\x1b[31mred\a " + std::string(200000, 'x');
  std::ofstream(dir / "com.example.thing.json") << doc.dump();
  Lexicons l;
  // Set on the finished fixture but before the load, which is when the check needs the directory.
  l.config.Set("lexicon_dirs", dir.string());
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  EXPECT_EQ(l.S().Lexicons().CountText("com.example.thing"), "all valid");
  l.Command("show " + kThing);
  EXPECT_EQ(l.Pane().GetMarks().verdict, "valid com.example.thing");
  l.Pane().SetCursor(l.LineOf(".a"));
  const std::string shown = l.Screen();
  // Each control character becomes one question mark and the printable rest stays: escape turns
  // into "?", "[31mred" is kept, and the bell turns into the second "?".
  EXPECT_NE(l.BottomEdge().find("┘└ ?[31mred? xxxxx"), std::string::npos) << shown;
  EXPECT_NE(l.BottomEdge().find("x… ─ .a ┘"), std::string::npos) << shown;
  // The command finds the user's document first.
  l.Command("lexicon com.example.thing");
  EXPECT_EQ(l.S().Lexicons().Pane()->Header()[1], "from " + dir.string());
  std::filesystem::remove_all(dir);
}

TEST(LexiconScreen, ALexiconOnlyTheNetworkHasIsResolvedByTheCheck) {
  testing::FakeDnsServer dns;
  testing::FakeLexiconPds pds;
  dns.SetTxt("_lexicon.example.com", {"did=" + std::string(testing::kLexiconAuthorityDid)});
  pds.SetRecordCar("com.example.thing", testing::SchemaRecordCar("com.example.thing"));
  const std::filesystem::path data = std::filesystem::temp_directory_path() /
                                     ("kelpo-lexicon-screen-data-" + std::to_string(::getpid()));
  Lexicons l;
  // Overrides the "off" the fixture sets for the other tests. It has to come before getpds, whose
  // check does the resolving.
  l.config.Set("lexicon_resolution", "on");
  l.config.Set("dns_server", dns.Address());
  l.config.Set("plc_host", pds.Url());
  // A data directory of the test's own, so the expected count of one request is not upset by a
  // document cached somewhere else.
  l.config.Set("data", data.string());
  l.config.Set("identity_timeout", "5");
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  // The published document asks for an "n" the record lacks.
  EXPECT_EQ(l.S().Lexicons().CountText("com.example.thing"), "1 invalid");
  l.Command("show " + kThing);
  EXPECT_EQ(l.Pane().GetMarks().verdict, "invalid: 1 problem");
  // Still one request after the record was shown: the pane's verdict uses the lexicon the check
  // fetched.
  EXPECT_EQ(pds.RecordRequests(), 1);
  std::filesystem::remove_all(data);
}

TEST(LexiconScreen, TheLexiconCommandShowsTheSchemaOnTheHistory) {
  Lexicons l;
  l.Command("getpds lexicons");
  // The check is not waited for in this test, since the schema view does not need its results.
  l.Command("show " + kGood);
  ASSERT_EQ(l.S().CurrentView(), View::Collection);
  l.Command("lexicon app.bsky.feed.post");
  LexiconController& lex = const_cast<LexiconController&>(l.S().Lexicons());
  ASSERT_TRUE(lex.Shown());
  // The same pane serves each schema shown below. The reference stays good, and its header changes
  // as the history moves or a reference is followed.
  RecordPane& schema = *lex.Pane();
  EXPECT_TRUE(schema.Active());
  EXPECT_EQ(schema.Header()[0], "lexicon app.bsky.feed.post");
  EXPECT_EQ(schema.Header()[1], "from " + std::string(KELPO_SOURCE_DIR) + "/share/lexicons");
  ASSERT_TRUE(schema.Document());
  EXPECT_NE(schema.Document()->Text().find("\"id\": \"app.bsky.feed.post\""), std::string::npos);
  // Coloured as records are: the first member's name in the key colour.
  std::string shown = l.Screen();
  // With the pane at y 0 the top edge is on row 1, the two header lines on 2 and 3, "{" on 4 and
  // the first member on 5, which is 1 + 1 + 2 + 1.
  const int64_t row = Lexicons::Top(schema) + 1 + 2 + 1;  // under the header, the line after "{"
  const int64_t at = l.ColumnOf(row, U"\"lexicon\"");
  ASSERT_GE(at, 0) << shown;
  EXPECT_EQ(l.sim->Cell(at, row).style, DefaultAppStyle().Foreground(Color::Palette(6))) << shown;
  EXPECT_FALSE(l.S().Body()->Contains(l.S().CommandLine())) << "the command line pane hides";
  // Back to the record, and forward to the schema again.
  ASSERT_TRUE(l.Key(KeyBackspace2));
  EXPECT_FALSE(lex.Shown());
  EXPECT_EQ(l.S().CurrentView(), View::Collection);
  EXPECT_EQ(l.Pane().Header()[0], kUri + kGood);
  ASSERT_TRUE(l.Key(KeyRight, 0, ModAlt));
  EXPECT_TRUE(lex.Shown());
  EXPECT_EQ(schema.Header()[0], "lexicon app.bsky.feed.post");
  // Left at the edge goes back too.
  ASSERT_TRUE(l.Key(KeyLeft));
  EXPECT_FALSE(lex.Shown());

  // Enter on a reference opens the document it names; Backspace comes back.
  l.Command("lexicon app.bsky.feed.like");
  ASSERT_TRUE(lex.Shown());
  const auto& like = *schema.Document();
  int64_t ref = -1;
  for (int64_t i = 0; i < like.LineCount() && ref < 0; ++i) {
    // In the document the reference carries the "lex:" prefix; the header of the view it opens has
    // the bare NSID.
    if (like.StringValue(i) == "lex:com.atproto.repo.strongRef") ref = i;
  }
  ASSERT_GE(ref, 0) << like.Text();
  schema.SetCursor(ref);
  ASSERT_TRUE(l.Key(KeyEnter));
  EXPECT_EQ(schema.Header()[0], "lexicon com.atproto.repo.strongRef");
  ASSERT_TRUE(l.Key(KeyBackspace2));
  EXPECT_EQ(schema.Header()[0], "lexicon app.bsky.feed.like");
  // Going back restores the cursor as well as the document, so the reader returns to the reference
  // just followed.
  EXPECT_EQ(schema.Cursor(), ref);
  // A row that names nothing: nothing happens.
  schema.SetCursor(0);
  // The key still counts as handled, although no view is opened.
  ASSERT_TRUE(l.Key(KeyEnter));
  EXPECT_EQ(schema.Header()[0], "lexicon app.bsky.feed.like");
}

TEST(LexiconScreen, TheLexiconCommandSaysWhatItCannotShow) {
  Lexicons l;  // no repository is needed
  const struct {
    std::string line;
    std::string logged;
  } cases[] = {
      {"lexicon", "Usage: 'lexicon <nsid>'"},
      {"lexicon com.example.nothing", "no lexicon for com.example.nothing"},
      {"lexicon not_an_nsid", "invalid NSID not_an_nsid: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    l.Command(c.line);
    // Only the start of the last log line is compared, which leaves the reason after "invalid NSID
    // not_an_nsid: " free to change.
    EXPECT_EQ(l.S().CommandLine()->RawLog().back().rfind(c.logged, 0), 0u) << l.JoinedLog();
    EXPECT_FALSE(l.S().Lexicons().Shown());
  }
  // Before any load, the schema view still opens, and Left leaves it for the listing.
  l.Command("lexicon app.bsky.feed.like");
  ASSERT_TRUE(l.S().Lexicons().Shown());
  // No record was shown before the schema, so there is no collection view to return to and the
  // listing's columns come back.
  ASSERT_TRUE(l.Key(KeyLeft));
  EXPECT_FALSE(l.S().Lexicons().Shown());
  EXPECT_TRUE(l.S().Body()->Contains(l.S().Columns()));
}

TEST(LexiconScreen, ARecordShownBeforeTheLexiconsAreReadIsMarkedOnceTheyAre) {
  Lexicons l;
  l.Command("getpds lexicons");
  // Straight after the load, before any closure of the check has run.
  l.Command("show " + kBad, false);
  const std::string first = l.Pane().GetMarks().verdict;
  // Either text is right: the check runs beside the loop, so its result may or may not have been
  // among the closures run while the load settled.
  EXPECT_TRUE(first == "checking lexicon…" || first == "invalid: 2 problems") << first;
  ASSERT_TRUE(l.Checked());
  // The record was not shown again in between, so the end of the check must itself have updated
  // the pane.
  EXPECT_EQ(l.Pane().GetMarks().verdict, "invalid: 2 problems");
}

TEST(LexiconScreen, WithNoColorProblemRowsAreMarkedWithTheCharacterAlone) {
  ::setenv("NO_COLOR", "1", 1);
  // The variable is set only while the fixture is built, since that is when the colour choice is
  // made, and it is removed at once so that later tests in this process keep their colours.
  Lexicons l;
  ::unsetenv("NO_COLOR");
  l.Command("getpds lexicons");
  ASSERT_TRUE(l.Checked());
  l.Command("show " + kBad);
  const std::string shown = l.Screen();
  const int64_t row = l.RowOf(l.LineOf(".text"));
  EXPECT_EQ(l.sim->Cell(l.Pane().GetX(), row).ch, U'!') << shown;
  EXPECT_EQ(l.sim->Cell(l.Pane().GetX(), row).style, DefaultAppStyle().Bold(true));
  const int64_t at = l.ColumnOf(Lexicons::Top(l.Pane()), U"invalid: 2 problems");
  ASSERT_GE(at, 0) << shown;
  EXPECT_EQ(l.sim->Cell(at, Lexicons::Top(l.Pane())).style, DefaultAppStyle().Bold(true));
}

}  // namespace
}  // namespace kelpo

namespace kelpo {
namespace {

TEST(LexiconScreen, F1OverTheSchemaViewListsItsKeys) {
  Lexicons l;
  l.Command("lexicon app.bsky.feed.post");
  ASSERT_TRUE(l.S().Lexicons().Shown());
  ASSERT_TRUE(l.Key(KeyF1));
  ASSERT_TRUE(l.S().Help()->Visible());
  const std::vector<std::string> lines = l.S().Help()->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Keys (schema view)");
  // Searches for a part of a line, so the key names and spacing around each description do not
  // matter.
  const auto lists = [&](std::string_view text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(lists("open the lexicon a reference on the cursor row names"));
  EXPECT_TRUE(lists("lexicon <nsid>"));              // and the commands
  EXPECT_FALSE(lists("copy the record's at:// URI"));  // not the record view's
  // The key that closes the help does nothing else here: the schema view is still there
  // underneath.
  ASSERT_TRUE(l.Key(KeyRune, U'x'));
  EXPECT_FALSE(l.S().Help()->Visible());
  EXPECT_TRUE(l.S().Lexicons().Shown());
}

}  // namespace
}  // namespace kelpo

// End-to-end explorer tests: the real binary in tmux against the local PLC directory and PDS.
// Records on screen against `kelpo dump --records`, the commit, blobs and saveblob, the filter,
// the search, OSC 52 copies reaching tmux's buffer, the views back and forth, and the
// listing reset after each load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "e2e/kelpo_program.h"
#include "support/live_repo.h"
#include "support/run_process.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX()                                               \
  do {                                                               \
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed"; \
  } while (0)

ProgramOptions Wide() {
  ProgramOptions o;
  o.width = 140;
  o.height = 40;
  return o;
}

// The frame whose top-left corner is the n-th (from 0) on row 1: its columns and bottom row.
struct Frame {
  int left = -1, right = -1, bottom = -1;
};

Frame FrameAt(const Screen& s, int n) {
  Frame f;
  if (s.size() < 2) return f;
  const auto& row = s[1];
  int seen = -1;
  for (int x = 0; x < static_cast<int>(row.size()); ++x) {
    if (row[static_cast<size_t>(x)].ch == U'┌' && ++seen == n) {
      f.left = x;
      break;
    }
  }
  if (f.left < 0) return f;
  for (int x = f.left + 1; x < static_cast<int>(row.size()); ++x) {
    if (row[static_cast<size_t>(x)].ch == U'┐') {
      f.right = x;
      break;
    }
  }
  // Rows in a capture are as long as what was drawn on them, often shorter than the screen.
  for (int y = 2; y < static_cast<int>(s.size()); ++y) {
    const auto& line = s[static_cast<size_t>(y)];
    if (static_cast<size_t>(f.left) < line.size() && line[static_cast<size_t>(f.left)].ch == U'└') {
      f.bottom = y;
      break;
    }
  }
  return f;
}

// The lines inside a frame, trailing blanks removed (blank lines kept up to the last text).
std::vector<std::string> Inside(const Screen& s, const Frame& f) {
  std::vector<std::string> out;
  if (f.left < 0 || f.right < 0 || f.bottom < 0) return out;
  for (int y = 2; y < f.bottom; ++y) out.push_back(CellText(s, y, f.left + 1, f.right));
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string BottomEdge(const Screen& s, const Frame& f) {
  return f.bottom < 0 ? std::string() : CellText(s, f.bottom, f.left + 1, f.right);
}

// The record pane (the second frame on row 1): header rows then the JSON.
std::vector<std::string> RecordLines(const Screen& s) { return Inside(s, FrameAt(s, 1)); }
std::vector<std::string> KeyRows(const Screen& s) { return Inside(s, FrameAt(s, 0)); }

// The record as `kelpo dump --records` prints it, laid out with two blanks of indent.
std::string DumpedRecord(const std::string& car, const std::string& path) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("kelpo-e2e-dump-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "scratch");
  auto r = testing::RunProcess(KELPO_BINARY, {"dump", "--records", car},
                               {{"HOME", (root / "home").string()}, {"PATH", "/usr/bin:/bin"}},
                               root / "scratch");
  std::filesystem::remove_all(root);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto doc = nlohmann::ordered_json::parse(r.out);
  return doc["records"][path].dump(2);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(text.substr(from));
  for (auto& l : out) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return out;
}

// The cell where `needle` starts on screen, or null.
const StyledCell* CellOf(const Screen& s, std::string_view needle) {
  const std::u32string want = DecodeUtf8(needle);
  for (const auto& row : s) {
    for (size_t x = 0; x + want.size() <= row.size(); ++x) {
      bool same = true;
      for (size_t i = 0; i < want.size() && same; ++i) same = row[x + i].ch == want[i];
      if (same) return &row[x];
    }
  }
  return nullptr;
}

// The command line pane's log, wrapped lines joined again with the blank the wrap dropped.
std::string JoinedLog(const Screen& s) {
  std::string out;
  for (const auto& l : LogLines(s)) out += (out.empty() ? "" : " ") + l;
  return out;
}

bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

// Loads the data-model account and opens its kitchen-sink record.
void ShowKitchenSink(KelpoProgram& k) {
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  const std::string did = FakeNetwork::kDataModel;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("show com.example.kitchen/sink"));
  // The pane is drawn top to bottom: wait for its header, the record and its bottom edge (the
  // record fills at least 20 rows of it).
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    const auto lines = RecordLines(s);
    return lines.size() >= 22 && (Contains(lines, "\"sink\"") || Contains(lines, "$bytes"));
  })) << k.Dump();
}

// A capture taken while the program repaints: both frames' tops on row 1, the rows under
// them not drawn yet (empty in a capture), or drawn only as far as the listing.
TEST(ExplorerScreenReading, FramesArePartlyDrawnRowsAreReadWithinTheirLength) {
  const struct {
    const char* what;
    const char* capture;
  } cases[] = {
      {"rows below not drawn", "menu\n┌keys┐┌record┐\n\n\n"},
      {"rows drawn only under the listing", "menu\n┌keys┐┌record┐\n│a   │\n└────┘\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Screen s = ParseStyledCapture(c.capture);
    EXPECT_TRUE(RecordLines(s).empty());
    EXPECT_EQ(BottomEdge(s, FrameAt(s, 1)), "");
  }
}

TEST(Explorer, ShowDrawsTheRecordAsDumpPrintsItWithColours) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ShowKitchenSink(k);
  const Screen s = k.Cells();
  const auto lines = RecordLines(s);
  ASSERT_GE(lines.size(), 3u) << k.Dump();
  EXPECT_EQ(lines[0], std::string("at://") + FakeNetwork::kDataModel + "/com.example.kitchen/sink");
  EXPECT_EQ(lines[1].rfind("CID bafyrei", 0), 0u) << lines[1];
  // Text for text the dump's record, indented by two blanks.
  const auto want = SplitLines(
      DumpedRecord(testing::FixtureRepoDir() + "/data-model.car", "com.example.kitchen/sink"));
  const std::vector<std::string> shown(lines.begin() + 2, lines.end());
  EXPECT_EQ(shown, std::vector<std::string>(want.begin(),
                                            want.begin() + static_cast<long>(std::min(
                                                               want.size(), shown.size()))))
      << k.Dump();
  EXPECT_GE(shown.size(), 20u);

  // Colours by kind, in the palette's first eight colours.
  const struct {
    const char* needle;
    int fg;
    bool underline;
  } kinds[] = {
      {"\"bytes\"", 6, false},                 // a member name
      {"\"AAECA/r7/A\"", 2, false},            // a string
      {"9007199254740991", 5, false},          // a number
      {"true", 1, false},                      // a literal
      {"\"bafyreidykglsfh", 4, true},          // a link
  };
  for (const auto& c : kinds) {
    SCOPED_TRACE(c.needle);
    const StyledCell* cell = CellOf(s, c.needle);
    ASSERT_NE(cell, nullptr) << k.Dump();
    EXPECT_EQ(cell->fg, c.fg);
    EXPECT_EQ(cell->underline, c.underline);
  }

  // The post's blob: its members bold white.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("show app.bsky.feed.post/3lbc2ddddddda"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return CellOf(c, "\"image/jpeg\"") != nullptr; }))
      << k.Dump();
  const Screen posted = k.Cells();
  const StyledCell* blob = CellOf(posted, "\"image/jpeg\"");
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->fg, 7);
  EXPECT_TRUE(blob->bold);
}

TEST(Explorer, NoColorDrawsTheRecordInTheDefaultStyle) {
  REQUIRE_TMUX();
  ProgramOptions opts = Wide();
  opts.env.emplace_back("NO_COLOR", "1");
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ShowKitchenSink(k);
  const Screen s = k.Cells();
  for (const char* needle : {"\"bytes\"", "\"AAECA/r7/A\"", "true", "\"bafyreidykglsfh"}) {
    SCOPED_TRACE(needle);
    const StyledCell* cell = CellOf(s, needle);
    ASSERT_NE(cell, nullptr) << k.Dump();
    EXPECT_EQ(cell->fg, -1);
    EXPECT_FALSE(cell->underline);
    EXPECT_FALSE(cell->bold);
  }
}

// Text of every script a post may hold: wide characters take two columns, marks none, and
// the record pane keeps to its frame.
TEST(Explorer, WideCharactersAndMarksKeepTheRecordPaneInItsFrame) {
  REQUIRE_TMUX();
  TempHome files;
  testing::LiveRepo repo("did:plc:kelpowidetext2222222222");
  (void)repo.Commit({{"app.bsky.feed.post/3aaaaaaaaaaa2",
                      testing::json{{"$type", "app.bsky.feed.post"},
                                    {"text", "日本語 😀👍 cafe\u0301 after"}}}});
  const std::string car = files.Path() + "/wide.car";
  {
    const auto bytes = repo.Car();
    std::ofstream(car, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ProgramOptions opts;
  opts.workdir = files.Path();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar wide.car"));
  ASSERT_TRUE(k.WaitForTitle("wide.car (did:plc:kelpowidetext2222222222)")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return Contains(RecordLines(s), "after"); }))
      << k.Dump();
  const Screen s = k.Cells();
  const Frame f = FrameAt(s, 1);
  ASSERT_GE(f.bottom, 0) << k.Dump();
  // The character at a display column of a captured row (a wide one takes two).
  auto at = [](const std::vector<StyledCell>& row, int column) -> char32_t {
    int64_t col = 0;
    for (const StyledCell& c : row) {
      if (col == column && CellWidth(c.ch) > 0) return c.ch;
      col += CellWidth(c.ch);
      if (col > column) break;
    }
    return 0;
  };
  for (int y = 2; y < f.bottom; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(at(s[static_cast<size_t>(y)], f.right), U'│') << k.Dump();
  }
  EXPECT_TRUE(Contains(RecordLines(s), "\"text\": \"日本語 😀👍 cafe\u0301 after\"")) << k.Dump();
}

TEST(Explorer, RightAndLeftGoBetweenTheListingAndTheCollection) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli());
  const std::string did = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Down", "Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ListingTitle(s) == "app.bsky.feed.post (3)";
  })) << k.Dump();
  Screen s = k.Cells();
  const auto rows = KeyRows(s);
  ASSERT_EQ(rows.size(), 3u) << k.Dump();
  // Each key with its CID shortened to its last eight characters.
  EXPECT_EQ(rows[0].rfind("3lbc2aaaaaa2a", 0), 0u);
  EXPECT_NE(rows[0].find(" .."), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].size() - rows[0].find(" ..") - 3, 8u) << rows[0];
  ASSERT_GT(s[2].size(), 1u) << k.Dump();
  EXPECT_TRUE(s[2][1].reverse);
  EXPECT_EQ(RecordLines(s)[0], "at://" + did + "/app.bsky.feed.post/3lbc2aaaaaa2a");

  ASSERT_TRUE(k.Session().SendKeys({"End"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& c) {
    return !RecordLines(c).empty() && RecordLines(c)[0].ends_with("3lbc2cccccc2a");
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Left"}));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  EXPECT_EQ(HighlightedItem(k.Cells()), 1) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
}

TEST(Explorer, CommitShowsTheCommitBlockWithItsCid) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli());
  const std::string did = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("commit"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return Contains(Inside(s, FrameAt(s, 0)), "\"sig\""); }))
      << k.Dump();
  const auto lines = Inside(k.Cells(), FrameAt(k.Cells(), 0));
  EXPECT_EQ(lines[0], "commit of at://" + did);
  EXPECT_EQ(lines[1].rfind("CID bafyrei", 0), 0u) << lines[1];
  for (const char* member : {"\"data\": {", "\"$link\": \"bafyrei", "\"did\": \"" , "\"prev\": null",
                             "\"rev\": \"", "\"sig\": {", "\"$bytes\": \"", "\"version\": 3"}) {
    EXPECT_TRUE(Contains(lines, member)) << member << "\n" << k.Dump();
  }
  // Left at the left edge goes back to the listing.
  ASSERT_TRUE(k.Session().SendKeys({"Left"}));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
}

TEST(Explorer, BlobsListsTheBlobAndSaveblobKeepsOnlyCheckedBytes) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli());
  const std::string did = FakeNetwork::kDataModel;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("blobs"));
  const std::string good = FakeNetwork::GoodBlobCid();
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingTitle(s) == "blobs (1)"; }))
      << k.Dump();
  EXPECT_TRUE(Contains(RecordLines(k.Cells()), "blob " + good)) << k.Dump();
  EXPECT_TRUE(Contains(RecordLines(k.Cells()), "\"mimeType\": \"image/jpeg\"")) << k.Dump();

  const std::string folder = k.DataDir() + "/blobs/" + did;
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("saveblob " + good));
  const std::string saved = folder + "/" + good;
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) {
    // The path is longer than a log line; the file itself is checked below.
    return JoinedLog(s).find("Saved blob " + good + " (8 bytes) to ") != std::string::npos;
  })) << k.Dump();
  EXPECT_EQ(ReadTextFile(saved), FakeNetwork::kGoodBlobBytes);

  const std::string corrupt = FakeNetwork::CorruptBlobCid();
  ASSERT_TRUE(k.RunLine("saveblob " + corrupt));
  EXPECT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return JoinedLog(s).find("blob " + corrupt + " does not match its CID") != std::string::npos &&
           JoinedLog(s).find("nothing saved") != std::string::npos;
  })) << k.Dump();
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + corrupt));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u) << "only the good blob, no partial file";
  EXPECT_EQ(k.Network()->BlobRequests(), 2);
}

TEST(Explorer, FilterSearchAndCopy) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.Session().RunTmux({"set", "-s", "set-clipboard", "on"}));
  ASSERT_TRUE(k.FocusCli());
  const std::string did = FakeNetwork::kDataModel;
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(did + " (" + did + ")")) << k.Dump();

  // The listing's filter, as typed, on the listing's bottom edge.
  ASSERT_TRUE(k.Session().SendKeys({"/"}));
  ASSERT_TRUE(k.Session().SendText("kitch"));
  // "kit" already narrows the listing to this one: wait for the whole filter as well.
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ListingItems(s) == std::vector<std::string>{"com.example.kitchen"} &&
           BottomEdge(s, FrameAt(s, 0)).rfind("/kitch", 0) == 0;
  })) << k.Dump();
  EXPECT_EQ(JsonLines(k.Cells()), (std::vector<std::string>{"[", "  \"sink\"", "]"})) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter", "Right"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ListingTitle(s) == "com.example.kitchen (1)";
  })) << k.Dump();

  // Search in the record pane; n moves on, the match is reversed.
  ASSERT_TRUE(k.Session().SendKeys({"Tab", "/"}));
  ASSERT_TRUE(k.Session().SendText("upper"));
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return BottomEdge(s, FrameAt(s, 1)).rfind("/upper (1/1)", 0) == 0;
  })) << k.Dump();
  const Screen searched = k.Cells();
  const StyledCell* match = CellOf(searched, "upper\"");
  ASSERT_NE(match, nullptr) << k.Dump();
  EXPECT_TRUE(match->reverse);

  // y copies the record's URI, Y its JSON, to tmux's buffer by OSC 52.
  const std::string uri = "at://" + did + "/com.example.kitchen/sink";
  ASSERT_TRUE(k.Session().SendKeys({"y"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return JoinedLog(s).find("Copied " + uri + " to the clipboard") != std::string::npos;
  })) << k.Dump();
  auto buffer = k.Session().RunTmux({"show-buffer"});
  ASSERT_TRUE(buffer) << buffer.error().message;
  EXPECT_EQ(*buffer, uri);
  ASSERT_TRUE(k.Session().SendKeys({"Y"}));
  ASSERT_TRUE(WaitUntil([&] {
    auto b = k.Session().RunTmux({"show-buffer"});
    return b && b->starts_with("{\n  \"$type\": \"com.example.kitchen\",");
  })) << k.Dump();
  buffer = k.Session().RunTmux({"show-buffer"});
  EXPECT_EQ(*buffer, DumpedRecord(testing::FixtureRepoDir() + "/data-model.car",
                                  "com.example.kitchen/sink"));
}

TEST(Explorer, EveryLoadStartsOnTheFirstCollection) {
  REQUIRE_TMUX();
  ProgramOptions opts = Wide();
  opts.workdir = testing::FixtureRepoDir();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("opencar two-collections.car"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return ListingItems(s).size() == 2; }))
      << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Down"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return HighlightedItem(s) == 1; }));
  // One collection now: the cursor comes to it and the JSON pane shows its key.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("opencar whole-float.car"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return ListingItems(s) == std::vector<std::string>{"com.example.float"};
  })) << k.Dump();
  EXPECT_EQ(HighlightedItem(k.Cells()), 0) << k.Dump();
  EXPECT_EQ(JsonLines(k.Cells()), (std::vector<std::string>{"[", "  \"one\"", "]"})) << k.Dump();
  // No records at all: the JSON pane says so.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  ASSERT_TRUE(k.FocusCli());
  ASSERT_TRUE(k.RunLine("opencar empty.car"));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    return JsonLines(s) == std::vector<std::string>{"This repository has no records."};
  })) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

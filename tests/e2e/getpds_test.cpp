// Loading repositories in the real program: getpds against the local PLC
// directory and PDS, its 15-minute cache, its error messages, opencar on files,
// and Ctrl-C while a download hangs (it cancels the load, not the program).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/kelpo_program.h"

namespace kelpo::e2e {
namespace {

using testing::FakeNetwork;

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// Wide enough for a listing title of two DIDs.
ProgramOptions Wide() {
  ProgramOptions o;
  o.width = 160;
  return o;
}

struct Collection {
  std::string nsid;
  std::vector<std::string> rkeys;
};

// The collections of a fixture repository, from its expected.json.
std::vector<Collection> FixtureCollections(const std::string& name) {
  auto doc = nlohmann::json::parse(
      ReadTextFile(testing::FixtureRepoDir() + "/" + name + ".expected.json"), nullptr, false);
  std::vector<Collection> out;
  if (!doc.is_object()) return out;
  for (const auto& c : doc["collections"]) {
    out.push_back({c["nsid"].get<std::string>(), c["rkeys"].get<std::vector<std::string>>()});
  }
  return out;
}

std::vector<std::string> Nsids(const std::vector<Collection>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.nsid);
  return out;
}

// A list of record keys as the JSON pane shows it, indented by two blanks.
std::vector<std::string> IndentedArray(const std::vector<std::string>& keys) {
  std::vector<std::string> lines{"["};
  for (size_t i = 0; i < keys.size(); ++i) {
    lines.push_back("  \"" + keys[i] + "\"" + (i + 1 < keys.size() ? "," : ""));
  }
  lines.push_back("]");
  return lines;
}

std::string Title(const std::string& id, const std::string& did) { return id + " (" + did + ")"; }

// Shows the command line again after a load hid it, and gives it the focus.
void ReopenCli(KelpoProgram& p) {
  ASSERT_TRUE(p.Session().SendKeys({"F12"}));
  ASSERT_TRUE(p.WaitForScreen([](const Screen& s) { return PromptRow(s) >= 0; })) << p.Dump();
  ASSERT_TRUE(p.FocusCli()) << p.Dump();
}

TEST(GetPds, LoadsTheAccountAndShowsRecordKeysOfTheHighlightedCollection) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string did = FakeNetwork::kTwoCollections;
  const auto collections = FixtureCollections("two-collections");
  ASSERT_EQ(collections.size(), 2u);

  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds " + did));
  ASSERT_TRUE(k.WaitForTitle(Title(did, did))) << k.Dump();
  Screen s = k.Cells();
  EXPECT_EQ(ListingItems(s), Nsids(collections)) << k.Dump();
  EXPECT_EQ(CliTopRow(s), -1) << "the command line should be hidden";
  // After a load the cursor is on the first collection and the JSON pane shows its keys.
  EXPECT_EQ(HighlightedItem(s), 0) << k.Dump();
  EXPECT_EQ(JsonLines(s), IndentedArray(collections[0].rkeys)) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(did), 1);
  EXPECT_TRUE(std::filesystem::exists(k.DataDir() + "/" + did + ".car"));

  // The next key goes to the listing: Enter shows the first collection's keys,
  // Down the second's, Up the first's again.
  const struct {
    const char* key;
    int item;
  } moves[] = {{"Enter", 0}, {"Down", 1}, {"Up", 0}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.key);
    ASSERT_TRUE(k.Session().SendKeys({m.key}));
    const auto want = IndentedArray(collections[static_cast<size_t>(m.item)].rkeys);
    ASSERT_TRUE(k.WaitForScreen([&](const Screen& c) { return JsonLines(c) == want; })) << k.Dump();
    EXPECT_EQ(HighlightedItem(k.Cells()), m.item) << k.Dump();
  }

  // The message of the load is in the log.
  ASSERT_TRUE(k.Session().SendKeys({"F12"}));
  EXPECT_TRUE(k.WaitForLogTail({"Retrieved: " + Title(did, did)})) << k.Dump();
}

TEST(GetPds, AskingAgainWithinFifteenMinutesUsesTheCache) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string first = FakeNetwork::kTwoCollections;
  const std::string second = FakeNetwork::kDataModel;

  // A word after the identifier is ignored.
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds " + first + " ignored"));
  ASSERT_TRUE(k.WaitForTitle(Title(first, first))) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(first), 1);
  ASSERT_TRUE(k.Session().SendKeys({"Down"}));
  const auto shown = IndentedArray(FixtureCollections("two-collections")[1].rkeys);
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return JsonLines(s) == shown; })) << k.Dump();

  // The same line again, from the history (Up) and run with Ctrl-J.
  ReopenCli(k);
  ASSERT_TRUE(k.Session().SendKeys({"Up"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return PromptText(s) == "getpds " + first + " ignored";
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"C-j"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) { return CliTopRow(s) == -1; })) << k.Dump();
  ReopenCli(k);
  EXPECT_TRUE(
      k.WaitForLogTail({"Retrieved: " + Title(first, first), "Retrieved: " + Title(first, first)}))
      << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(first), 1) << "the second load should not download";

  // Another identifier is fetched; going back to the first is still cached.
  ASSERT_TRUE(k.RunLine("getpds " + second));
  ASSERT_TRUE(k.WaitForTitle(Title(second, second))) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()), Nsids(FixtureCollections("data-model"))) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(second), 1);
  // A load puts the cursor on the first collection and shows its keys, whatever was shown.
  EXPECT_EQ(HighlightedItem(k.Cells()), 0) << k.Dump();
  EXPECT_EQ(JsonLines(k.Cells()), IndentedArray(FixtureCollections("data-model")[0].rkeys))
      << k.Dump();

  ReopenCli(k);
  ASSERT_TRUE(k.RunLine("getpds " + first));
  ASSERT_TRUE(k.WaitForTitle(Title(first, first))) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()), Nsids(FixtureCollections("two-collections"))) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(first), 1);
  EXPECT_EQ(k.Network()->RepoRequests(second), 1);

  // The cache is keyed by the text as typed: the same DID in capitals is no hit
  // (it is then refused, as no such DID can exist).
  ReopenCli(k);
  std::string upper = first;
  for (size_t i = 8; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  ASSERT_TRUE(k.RunLine("getpds " + upper));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    const auto log = LogLines(s);
    return !log.empty() && !log.back().starts_with("Retrieved: ");
  })) << k.Dump();
  EXPECT_EQ(k.Network()->RepoRequests(first), 1);
  EXPECT_EQ(ListingTitle(k.Cells()), Title(first, first));
}

// Whether the log's last lines are `exact`, or, for one line with `prefix`,
// whether the last line starts with it.
struct ErrorCase {
  const char* what;
  std::string line;
  std::vector<std::string> exact;
  std::string prefix;
};

bool LogShows(const Screen& s, const ErrorCase& c) {
  const auto log = LogLines(s);
  if (!c.exact.empty()) {
    return log.size() >= c.exact.size() &&
           std::equal(c.exact.begin(), c.exact.end(),
                      log.end() - static_cast<long>(c.exact.size()));
  }
  return !log.empty() && log.back().starts_with(c.prefix);
}

TEST(GetPds, FailuresAreLoggedAndChangeNothingElse) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const ErrorCase cases[] = {
      {"no identifier", "getpds", {"No id given.", "Usage: 'getpds <atproto id>'"}, ""},
      {"empty identifier", "getpds ", {"expected AT account identifier, got empty string"}, ""},
      {"invalid handle", "getpds bad_handle", {}, "handle syntax didn't validate via regex"},
      {"no PDS service",
       std::string("getpds ") + FakeNetwork::kNoPds,
       {"no PDS endpoint for identity"},
       ""},
      {"repository refused",
       std::string("getpds ") + FakeNetwork::kRefused,
       {},
       "XRPC ERROR 400: RepoNotFound: "},
      {"corrupt repository",
       std::string("getpds ") + FakeNetwork::kCorrupt,
       {},
       "error loading repo from car: "},
      {"unknown command", "fetch it", {"fetch it: command not found"}, ""},
  };

  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(k.RunLine(c.line));
    ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return LogShows(s, c); })) << k.Dump();
    const Screen s = k.Cells();
    EXPECT_EQ(ListingTitle(s), "No PDS Loaded");
    EXPECT_TRUE(ListingItems(s).empty());
    EXPECT_TRUE(CliTakesKeys(s)) << "the command line should keep the focus";
    EXPECT_EQ(PromptText(s), "");
  }
  EXPECT_EQ(k.Network()->RepoRequests(FakeNetwork::kNoPds), 0);

  // After a load, a failing one leaves the listing and the shown pane as they were.
  ASSERT_TRUE(k.RunLine(std::string("getpds ") + FakeNetwork::kTwoCollections));
  const std::string title = Title(FakeNetwork::kTwoCollections, FakeNetwork::kTwoCollections);
  ASSERT_TRUE(k.WaitForTitle(title)) << k.Dump();
  const auto items = ListingItems(k.Cells());
  ReopenCli(k);
  const ErrorCase refused = cases[4];
  ASSERT_TRUE(k.RunLine(refused.line));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) { return LogShows(s, refused); })) << k.Dump();
  const Screen s = k.Cells();
  EXPECT_EQ(ListingTitle(s), title);
  EXPECT_EQ(ListingItems(s), items);
  EXPECT_GE(PromptRow(s), 0);
  // A refusal is not remembered: asking again asks the server again.
  EXPECT_EQ(k.Network()->RepoRequests(FakeNetwork::kRefused), 2);
}

// The log's lines joined, so that a message wrapped over several rows can be searched.
std::string LogText(const Screen& s) {
  std::string out;
  for (const auto& line : LogLines(s)) out += line;
  return out;
}

TEST(GetPds, CtrlCCancelsAHangingDownloadOnlyWhileKeysActMeanwhile) {
  REQUIRE_TMUX();
  ProgramOptions opts = Wide();
  opts.shellBanner = "shell-before-start";
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;

  // A repository on display first.
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  const std::string good = FakeNetwork::kTwoCollections;
  ASSERT_TRUE(k.RunLine("getpds " + good));
  const std::string title = good + " (" + good + ")";
  ASSERT_TRUE(k.WaitForTitle(title)) << k.Dump();
  const auto items = ListingItems(k.Cells());
  ReopenCli(k);

  const std::string stalled = FakeNetwork::kStalled;
  ASSERT_TRUE(k.RunLine("getpds " + stalled));
  ASSERT_TRUE(WaitUntil([&] { return k.Network()->RepoRequests(stalled) == 1; })) << k.Dump();
  // The load says what it is doing, in the pane's top edge.
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return CliTitle(s).starts_with("getpds " + stalled + ": downloading");
  })) << k.Dump();
  // A second load is refused while this one runs.
  ASSERT_TRUE(k.RunLine("getpds " + good));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return LogText(s).find("getpds " + stalled + " is still running") != std::string::npos;
  })) << k.Dump();
  // Keys act at once: the menu's Toggle Vim Mode (Alt+Space, then its hot keys) writes the
  // configuration while the download still hangs.
  ASSERT_TRUE(k.Session().SendKeys({"M-Space"}));
  ASSERT_TRUE(k.Session().SendText("s"));
  ASSERT_TRUE(k.Session().SendText("v"));
  ASSERT_TRUE(WaitUntil([&] {
    return ReadTextFile(k.ConfigFile()).find("vimmode: true") != std::string::npos;
  })) << ReadTextFile(k.ConfigFile());
  ASSERT_TRUE(k.Session().SendKeys({"M-Space"}));  // closes the menu again
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return OpenMenuEntry(c).empty(); }))
      << k.Dump();

  // Ctrl-C ends the load, not the program; the repository shown before stays.
  ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return LogText(s).find("getpds " + stalled + ": cancelled") != std::string::npos;
  })) << k.Dump();
  Screen s = k.Cells();
  EXPECT_EQ(ListingTitle(s), title);
  EXPECT_EQ(ListingItems(s), items);
  EXPECT_EQ(CliTitle(s), "");
  EXPECT_FALSE(k.Session().ExitStatus().has_value()) << "the program ended";

  // With no load running, Ctrl-C quits as before.
  ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
  EXPECT_EQ(k.Session().WaitForExit(std::chrono::seconds(8)), 0) << k.Dump();
  ExpectShellRestored(k.Session(), "shell-before-start");
}

TEST(OpenCar, ShowsTheCollectionsOfARepositoryFile) {
  REQUIRE_TMUX();
  ProgramOptions opts = InExamples();
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  ASSERT_TRUE(k.OpenDemo()) << k.Dump();
  const Screen s = k.Cells();
  EXPECT_EQ(ListingItems(s),
            (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.like",
                                      "app.bsky.feed.post", "app.bsky.graph.follow"}));
  EXPECT_EQ(CliTopRow(s), -1);
  // A page down moves to the last collection and the JSON pane shows its keys; Enter shows
  // them too.
  ASSERT_TRUE(k.Session().SendKeys({"NPage"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) { return HighlightedItem(c) == 3; })) << k.Dump();
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return JsonLines(c) == IndentedArray({"3lbfa2222222a", "3lbfb2222222a", "3lbfc2222222a"});
  })) << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"Enter"}));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& c) {
    return JsonLines(c) == IndentedArray({"3lbfa2222222a", "3lbfb2222222a", "3lbfc2222222a"});
  })) << k.Dump();
}

TEST(OpenCar, ReportsMissingAndCorruptFiles) {
  REQUIRE_TMUX();
  ProgramOptions opts = Wide();
  opts.network = false;
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string missing = k.Home() + "/missing.car";
  const std::string corrupt = testing::FixtureRepoDir() + "/bad-block-hash.car";

  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("opencar " + missing));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    const auto log = LogLines(s);
    return !log.empty() && log.back().find(missing) != std::string::npos;
  })) << k.Dump();

  ASSERT_TRUE(k.RunLine("opencar " + corrupt));
  ASSERT_TRUE(k.WaitForScreen([](const Screen& s) {
    const auto log = LogLines(s);
    return !log.empty() && log.back().starts_with("error loading repo from car: ");
  })) << k.Dump();
  EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded");
  EXPECT_TRUE(ListingItems(k.Cells()).empty());
}

TEST(GetPds, ASlowDownloadShowsMovingProgressAndCanBeCancelledOrCompleted) {
  REQUIRE_TMUX();
  auto p = KelpoProgram::Start(Wide());
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string slow = FakeNetwork::kSlow;
  const std::string prefix = "getpds " + slow + ": downloading ";
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  ASSERT_TRUE(k.RunLine("getpds " + slow));
  std::string first;
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    first = CliTitle(s);
    return first.starts_with(prefix) && first.find(" of ") != std::string::npos;
  })) << k.Dump();
  // The bytes so far move on while the line stays in place.
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    const std::string now = CliTitle(s);
    return now.starts_with(prefix) && now != first;
  })) << first << "\n" << k.Dump();
  ASSERT_TRUE(k.Session().SendKeys({"C-c"}));
  ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
    return LogText(s).find("getpds " + slow + ": cancelled") != std::string::npos;
  })) << k.Dump();
  EXPECT_EQ(ListingTitle(k.Cells()), "No PDS Loaded");
  EXPECT_FALSE(std::filesystem::exists(k.DataDir() + "/" + slow + ".car"));

  // Left alone, the same download ends with the repository on display.
  ASSERT_TRUE(k.RunLine("getpds " + slow));
  ASSERT_TRUE(k.WaitForTitle(slow + " (" + slow + ")", std::chrono::seconds(20))) << k.Dump();
  EXPECT_EQ(ListingItems(k.Cells()), Nsids(FixtureCollections("deep-mst")));
  EXPECT_TRUE(std::filesystem::exists(k.DataDir() + "/" + slow + ".car"));
}

TEST(OpenCar, AFifoOrAFolderIsRefusedAtOnceAndTheProgramStillEnds) {
  REQUIRE_TMUX();
  ProgramOptions opts = Wide();
  opts.network = false;
  auto p = KelpoProgram::Start(opts);
  ASSERT_TRUE(p) << p.error().message;
  KelpoProgram& k = **p;
  const std::string fifo = k.Home() + "/pipe.car";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(k.FocusCli()) << k.Dump();
  for (const std::string& path : {fifo, k.Home()}) {
    ASSERT_TRUE(k.RunLine("opencar " + path));
    ASSERT_TRUE(k.WaitForScreen([&](const Screen& s) {
      return LogText(s).ends_with("error opening local car: not a regular file: " + path);
    })) << k.Dump();
  }
  // Nothing is left waiting on the FIFO: one SIGTERM ends the program.
  ASSERT_TRUE(k.Session().Signal(SIGTERM));
  EXPECT_TRUE(k.Session().WaitForExit(std::chrono::seconds(5)).has_value()) << k.Dump();
}

}  // namespace
}  // namespace kelpo::e2e

// The real program in a real terminal: first screen, resize, quitting, signals,
// and start-up without a usable terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/kelpo_program.h"
#include "e2e/tmux_session.h"

namespace kelpo::e2e {
namespace {

#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

// The terminal of a program run with `home` as its home folder.
TmuxOptions HomeTerminal(const TempHome& home, int width = 80, int height = 24) {
  TmuxOptions opts;
  opts.width = width;
  opts.height = height;
  opts.env = {{"HOME", home.Path()}};
  opts.unsetEnv = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "KELPO_CONFIG",
                   "KELPO_DATA",      "KELPO_DEBUG",     "KELPO_VIMMODE"};
  return opts;
}

// The title of the empty collection listing, drawn at column 1 of row 1 just
// after the corner of its frame.
constexpr const char* kHome = "No PDS Loaded";

// Checks the first screen: the listing's title in the program's yellow on the
// default background, and cleared cells in that style without attributes.
void ExpectHomeScreen(const TmuxSession& s) {
  const auto rows = s.Rows();
  ASSERT_GE(rows.size(), 2u) << s.Capture();
  EXPECT_EQ(rows[1].find(kHome), 3u) << s.Capture();  // after the 3-byte corner rune
  const auto cells = s.Cells();
  ASSERT_GE(cells.size(), 2u);
  ASSERT_GE(cells[1].size(), 14u);
  const std::string title = kHome;
  for (size_t x = 1; x <= title.size(); ++x) {
    const StyledCell& c = cells[1][x];
    EXPECT_EQ(c.ch, static_cast<char32_t>(title[x - 1])) << "column " << x;
    EXPECT_EQ(c.fg, 11) << "column " << x;
    EXPECT_EQ(c.bg, -1) << "column " << x;
    EXPECT_FALSE(c.bold || c.italic || c.underline || c.blink || c.reverse) << "column " << x;
  }
  ASSERT_FALSE(cells[0].empty());
  const StyledCell& blank = cells[0].back();
  EXPECT_EQ(blank.ch, U' ');
  EXPECT_EQ(blank.fg, 11);
  EXPECT_EQ(blank.bg, -1);
  EXPECT_FALSE(blank.bold || blank.dim || blank.italic || blank.underline || blank.blink ||
               blank.reverse);
}

TEST(Startup, ShowsTheHomeScreenInTheDefaultStyle) {
  REQUIRE_TMUX();
  TempHome home;
  auto s = TmuxSession::Start({KELPO_BINARY}, HomeTerminal(home));
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->WaitForText(kHome)) << (*s)->Capture();
  ExpectHomeScreen(**s);
  EXPECT_EQ((*s)->Rows().size(), 24u);
}

TEST(Startup, RepaintsEverythingAfterAResize) {
  REQUIRE_TMUX();
  TempHome home;
  auto s = TmuxSession::Start({KELPO_BINARY}, HomeTerminal(home, 60, 15));
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->WaitForText(kHome)) << (*s)->Capture();

  for (auto [w, h] : {std::pair{100, 30}, std::pair{50, 10}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Text the program does not know of survives its redraws, which send only
    // changed cells, but not the full repaint that follows a resize.
    ASSERT_TRUE((*s)->WriteToTerminal("\x1b[3;3HSTRAY"));
    ASSERT_TRUE((*s)->WaitForText("STRAY")) << (*s)->Capture();
    std::this_thread::sleep_for(350ms);
    ASSERT_NE((*s)->Capture().find("STRAY"), std::string::npos) << "redrawn without a resize";

    ASSERT_TRUE((*s)->Resize(w, h));
    EXPECT_TRUE((*s)->WaitFor([](const std::string& screen) {
      return screen.find("STRAY") == std::string::npos;
    })) << (*s)->Capture();
    EXPECT_EQ((*s)->Rows().size(), static_cast<size_t>(h));
    ExpectHomeScreen(**s);
  }
  ASSERT_TRUE((*s)->SendKeys({"C-c"}));
  EXPECT_EQ((*s)->WaitForExit(), 0);
}

TEST(Startup, CtrlCExitsZeroAndRestoresTheShellScreen) {
  REQUIRE_TMUX();
  TempHome home;
  auto s = TmuxSession::StartShell("echo shell-before-start; exec " + ShellQuote(KELPO_BINARY),
                                   HomeTerminal(home));
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->WaitForText(kHome)) << (*s)->Capture();
  // Keys before Ctrl-C are taken and do not end the program.
  ASSERT_TRUE((*s)->SendText("abc"));
  ASSERT_TRUE((*s)->SendKeys({"Up", "Down", "BSpace"}));
  EXPECT_FALSE((*s)->WaitForExit(300ms).has_value());
  ASSERT_TRUE((*s)->SendKeys({"C-c"}));
  EXPECT_EQ((*s)->WaitForExit(), 0);
  ExpectShellRestored(**s, "shell-before-start");
}

// A terminal the environment does not name is asked which pictures it draws before the
// first screen; keys typed meanwhile, or before the program started, still reach it.
TEST(Startup, KeysTypedBeforeTheFirstScreenAreTaken) {
  REQUIRE_TMUX();
  TempHome home;
  TmuxOptions opts = HomeTerminal(home);
  opts.term = "xterm-256color";
  opts.unsetEnv.insert(opts.unsetEnv.end(), {"TERM_PROGRAM", "KITTY_WINDOW_ID", "KELPO_GRAPHICS"});
  opts.workdir = std::string(KELPO_SOURCE_DIR) + "/examples";
  // The keys are typed while the shell still sleeps, so they wait in the terminal.
  auto s = TmuxSession::StartShell("sleep 1; exec " + ShellQuote(KELPO_BINARY), opts);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->SendText(":opencar demo.car"));
  ASSERT_TRUE((*s)->SendKeys({"Enter"}));
  ASSERT_TRUE((*s)->WaitForText("demo.car (")) << (*s)->Capture();
  ASSERT_TRUE((*s)->SendKeys({"C-c"}));
  EXPECT_EQ((*s)->WaitForExit(), 0);
}

TEST(Startup, TerminationSignalsRestoreTheTerminal) {
  REQUIRE_TMUX();
  for (int signo : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signo));
    TempHome home;
    auto s = TmuxSession::StartShell("echo shell-before-start; exec " + ShellQuote(KELPO_BINARY),
                                     HomeTerminal(home));
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_TRUE((*s)->WaitForText(kHome)) << (*s)->Capture();
    ASSERT_TRUE((*s)->Signal(signo));
    const auto status = (*s)->WaitForExit();
    ASSERT_TRUE(status.has_value()) << (*s)->Capture();
    EXPECT_EQ(*status, 128 + signo);
    ExpectShellRestored(**s, "shell-before-start");
  }
}

TEST(Startup, WithoutAUsableTerminalReportsTheErrorAndExitsOne) {
  REQUIRE_TMUX();
  const struct {
    const char* what;
    std::string command;
    std::string term;
    std::string wantStderr;
  } cases[] = {
      {"stdin not a tty", "exec " + ShellQuote(KELPO_BINARY) + " < /dev/null", "tmux-256color",
       "Error: error creating screen: standard input is not a terminal\n"},
      {"stdout not a tty", "exec " + ShellQuote(KELPO_BINARY) + " > /dev/null", "tmux-256color",
       "Error: error creating screen: standard output is not a terminal\n"},
      {"unknown TERM", "exec " + ShellQuote(KELPO_BINARY), "nonexistent",
       "Error: error creating screen: terminal entry not found: \"nonexistent\"\n"},
      {"a terminal that cannot move the cursor", "exec " + ShellQuote(KELPO_BINARY), "dumb",
       "Error: error creating screen: terminal \"dumb\" cannot move the cursor; kelpo needs a "
       "full-screen terminal (set TERM)\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    TempHome home;
    TmuxOptions opts = HomeTerminal(home);
    opts.term = tc.term;
    opts.captureStderr = true;
    auto s = TmuxSession::StartShell(tc.command, opts);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ((*s)->WaitForExit(), 1) << (*s)->Capture();
    EXPECT_EQ((*s)->Stderr(), tc.wantStderr);
    EXPECT_EQ((*s)->Capture().find(kHome), std::string::npos);
  }
}

}  // namespace
}  // namespace kelpo::e2e

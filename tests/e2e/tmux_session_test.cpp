// Self-test of the tmux harness on small shell commands.
#include "e2e/tmux_session.h"

#include <gtest/gtest.h>

#include <csignal>

namespace kelpo::e2e {
namespace {

// Runs commands whose output is known in advance and compares what the harness reports with it. A
// command runs alongside the test, so each session test first waits for a text, a screen or the
// exit and only then reads rows, cells or files. Commands that must stay up end in a `read x`,
// which blocks until Enter. The last two tests call the parser and the quoting function directly
// and so also run without tmux.
#define REQUIRE_TMUX() \
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed"

TEST(TmuxSession, ShowsOutputAndReportsExitStatus) {
  REQUIRE_TMUX();
  auto s = TmuxSession::StartShell("printf 'hi there\\n'; exit 3");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE((*s)->WaitForText("hi there")) << (*s)->Capture();
  EXPECT_EQ((*s)->WaitForExit(), 3);
  EXPECT_EQ((*s)->Rows().at(0), "hi there");
  EXPECT_NE((*s)->TtyModesAfterExit().find("icanon"), std::string::npos);
}

TEST(TmuxSession, TypesTextAndKeys) {
  REQUIRE_TMUX();
  auto s = TmuxSession::Start({"cat"});
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->SendText("it's \"quoted\" $HOME;;"));
  ASSERT_TRUE((*s)->SendKeys({"Enter"}));
  // The line shows twice: the terminal echoes it as it is typed, and cat prints it after Enter.
  // Comparing the whole screen also proves that quotes, `$HOME` and the trailing semicolons
  // arrived unchanged.
  EXPECT_TRUE((*s)->WaitFor([](const std::string& screen) {
    return screen == "it's \"quoted\" $HOME;;\nit's \"quoted\" $HOME;;";
  })) << (*s)->Capture();
  // C-d means end of input only on an empty line, so it has to follow the Enter.
  ASSERT_TRUE((*s)->SendKeys({"C-d"}));
  EXPECT_EQ((*s)->WaitForExit(), 0);
}

TEST(TmuxSession, EnvironmentWorkdirStdinAndStderr) {
  REQUIRE_TMUX();
  TmuxOptions opts;
  opts.env = {{"KELPO_E2E_VALUE", "a b'c"}};
  opts.unsetEnv = {"KELPO_E2E_UNSET"};
  opts.workdir = "/";
  opts.stdinFile = "/dev/null";
  opts.captureStderr = true;
  // Set in the test's own environment so that the command would inherit it if unsetEnv did
  // nothing; `${KELPO_E2E_UNSET-gone}` yields "gone" only for an unset variable, not for an empty
  // one.
  setenv("KELPO_E2E_UNSET", "present", 1);
  auto s = TmuxSession::StartShell(
      "echo \"[$KELPO_E2E_VALUE][${KELPO_E2E_UNSET-gone}][$TERM]\"; pwd; "
      "test -t 0 && echo tty || echo notty; echo oops >&2; exit 1",
      opts);
  unsetenv("KELPO_E2E_UNSET");
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_EQ((*s)->WaitForExit(), 1);
  EXPECT_EQ((*s)->Capture(), "[a b'c][gone][tmux-256color]\n/\nnotty");
  EXPECT_EQ((*s)->Stderr(), "oops\n");
}

TEST(TmuxSession, WindowSizeAndResize) {
  REQUIRE_TMUX();
  TmuxOptions opts;
  opts.width = 30;
  opts.height = 10;
  // The first `read` holds back the second `stty size` until the window has been resized. stty
  // prints rows before columns, so a width of 30 and a height of 10 read "10 30".
  auto s = TmuxSession::StartShell("stty size; read x; stty size; read x", opts);
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->WaitForText("10 30")) << (*s)->Capture();
  EXPECT_EQ((*s)->Rows().size(), 10u);
  ASSERT_TRUE((*s)->Resize(50, 12));
  ASSERT_TRUE((*s)->SendKeys({"Enter"}));
  EXPECT_TRUE((*s)->WaitForText("12 50")) << (*s)->Capture();
  EXPECT_EQ((*s)->Rows().size(), 12u);
}

TEST(TmuxSession, SignalsTheCommand) {
  REQUIRE_TMUX();
  auto s = TmuxSession::Start({"sleep", "100"});
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->Pid().has_value());
  EXPECT_FALSE((*s)->ExitStatus().has_value());
  ASSERT_TRUE((*s)->Signal(SIGTERM));
  EXPECT_EQ((*s)->WaitForExit(), 128 + SIGTERM);
  EXPECT_FALSE((*s)->Signal(SIGTERM)) << "no signal to a command that ended";
}

TEST(TmuxSession, ReadsColoursAndAttributes) {
  REQUIRE_TMUX();
  auto s = TmuxSession::StartShell(
      "printf '\\033[93mY\\033[0m \\033[1;38;5;200;44mB\\033[0m \\033[7;4mR\\033[0m\\n'; "
      "read x");
  ASSERT_TRUE(s) << s.error().message;
  ASSERT_TRUE((*s)->WaitForText("Y B R")) << (*s)->Capture();
  const auto cells = (*s)->Cells();
  ASSERT_GE(cells.size(), 1u);
  ASSERT_GE(cells[0].size(), 5u);
  EXPECT_EQ(cells[0][0].ch, U'Y');
  // SGR 93 is bright yellow: palette colour 8 + 3 = 11.
  EXPECT_EQ(cells[0][0].fg, 11);
  EXPECT_EQ(cells[0][0].bg, -1);
  EXPECT_FALSE(cells[0][0].bold);
  EXPECT_EQ(cells[0][1].fg, -1);
  EXPECT_EQ(cells[0][2].ch, U'B');
  EXPECT_EQ(cells[0][2].fg, 200);
  EXPECT_EQ(cells[0][2].bg, 4);
  EXPECT_TRUE(cells[0][2].bold);
  EXPECT_EQ(cells[0][4].ch, U'R');
  EXPECT_TRUE(cells[0][4].reverse);
  EXPECT_TRUE(cells[0][4].underline);
}

TEST(StyledCapture, DecodesSgrSequences) {
  // 38;2;1;2;3 becomes 0x1000000 + 0x010203 = 0x1010203. The two-byte and three-byte UTF-8
  // characters fill one cell each, and the charset sequence ESC ( B fills none.
  const auto rows = ParseStyledCapture(
      "\x1b[38;2;1;2;3mA\x1b[39;2;3mb\x1b[22;23m\xc3\xa9\x1b[m\xe2\x94\x80\n"
      "\x1b[97;100;5mZ\x1b[25;27;24m \x1b(B\x1b[0mq\n");
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[0][0].ch, U'A');
  EXPECT_EQ(rows[0][0].fg, 0x1010203);
  EXPECT_EQ(rows[0][1].fg, -1);
  EXPECT_TRUE(rows[0][1].dim);
  EXPECT_TRUE(rows[0][1].italic);
  EXPECT_EQ(rows[0][2].ch, U'\u00e9');
  EXPECT_FALSE(rows[0][2].dim);
  EXPECT_FALSE(rows[0][2].italic);
  EXPECT_EQ(rows[0][3].ch, U'\u2500');
  ASSERT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(rows[1][0].fg, 15);
  EXPECT_EQ(rows[1][0].bg, 8);
  EXPECT_TRUE(rows[1][0].blink);
  EXPECT_FALSE(rows[1][1].blink);
  // 25;27;24 ends blink, reverse and underline but leaves the background set by 100.
  EXPECT_EQ(rows[1][1].bg, 8);
  EXPECT_EQ(rows[1][2].ch, U'q');
  EXPECT_EQ(rows[1][2].bg, -1);
}

TEST(ShellQuote, QuotesForTheShell) {
  EXPECT_EQ(ShellQuote("plain"), "'plain'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote(""), "''");
}

}  // namespace
}  // namespace kelpo::e2e

// TmuxSession: runs one command in a real terminal (a detached tmux session on
// its own server socket) and lets a test type keys, read the screen with its
// colours, resize the window, signal the command and read its exit status.
//
//   if (!TmuxSession::Available()) GTEST_SKIP() << "tmux not installed";
//   TmuxOptions opts;
//   opts.env = {{"HOME", home}};
//   auto s = TmuxSession::Start({KELPO_BINARY}, opts);
//   ASSERT_TRUE(s) << s.error().message;
//   ASSERT_TRUE((*s)->WaitForText("No screen loaded")) << (*s)->Capture();
//   (*s)->SendKeys({"C-c"});
//   EXPECT_EQ((*s)->WaitForExit(), 0);
//
// Each session has its own tmux server (-L), its own temporary folder and a
// window of the requested size with no status line, so every pane row is the
// command's. The destructor kills the server and removes the folder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kelpo::e2e {

using namespace std::chrono_literals;

struct TmuxOptions {
  int width = 80;
  int height = 24;
  // Variables set for the command (on top of the test's own environment).
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the command's environment.
  std::vector<std::string> unsetEnv;
  // Working directory of the command; empty: the test's current directory.
  std::string workdir;
  // TERM inside the pane.
  std::string term = "tmux-256color";
  // Standard input from this file instead of the terminal (e.g. "/dev/null").
  std::string stdinFile;
  // Send the command's standard error to a file (read it with Stderr()) instead
  // of the screen.
  bool captureStderr = false;
};

// One cell of a captured screen, with the colours and attributes tmux reports.
struct StyledCell {
  char32_t ch = U' ';
  int fg = -1;  // -1 the default colour, 0-255 a palette colour, else 0x1RRGGBB
  int bg = -1;
  bool bold = false;
  bool dim = false;
  bool italic = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// The cells of the lines of `capture-pane -e` output (SGR sequences decoded; one
// cell per character).
std::vector<std::vector<StyledCell>> ParseStyledCapture(std::string_view text);

class TmuxSession {
 public:
  // Whether tmux can be run here.
  static bool Available();

  // Starts argv[0] with the remaining arguments (no shell interpretation) in a
  // new session. Fails when tmux cannot start it.
  static Result<std::unique_ptr<TmuxSession>> Start(const std::vector<std::string>& argv,
                                                    const TmuxOptions& options = {});
  // Starts a shell command line (run by /bin/sh) in a new session.
  static Result<std::unique_ptr<TmuxSession>> StartShell(const std::string& command,
                                                         const TmuxOptions& options = {});

  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types `text` literally (no key names).
  Result<void> SendText(std::string_view text);
  // Presses keys given by tmux key names: "Enter", "Escape", "Tab", "BTab", "Up",
  // "PPage", "NPage", "F12", "C-c", "C-j", "M-x", "M-Space", "BSpace", ...
  Result<void> SendKeys(const std::vector<std::string>& keys);

  // The screen as text: one line per row, trailing blanks removed, joined by '\n'.
  std::string Capture() const;
  // The screen rows (as many as the pane is high).
  std::vector<std::string> Rows() const;
  // The screen with colours and attributes.
  std::vector<std::vector<StyledCell>> Cells() const;
  // The raw `capture-pane -p -e -N` output (text with SGR escape sequences, and
  // trailing blanks kept so their colours show).
  std::string CaptureStyled() const;

  // Waits until the screen shows `text` (anywhere); false when `timeout` passes.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = 20s) const;
  // Waits until `pred(screen text)` holds for a screen seen on two captures in a row (so not
  // for one caught half written); false when `timeout` passes.
  bool WaitFor(const std::function<bool(const std::string&)>& pred,
               std::chrono::milliseconds timeout = 20s) const;

  // Writes `bytes` to the pane's terminal as if the command had printed them
  // (e.g. to scribble on the screen and see whether the command repaints it).
  Result<void> WriteToTerminal(std::string_view bytes) const;

  // Runs a tmux command against this session's server (e.g. {"show-buffer"}) and returns
  // what it printed.
  Result<std::string> RunTmux(const std::vector<std::string>& args) const { return Tmux(args); }

  // Changes the window (and so the terminal) size.
  Result<void> Resize(int width, int height);

  // The process id of the command (after the shell wrapper exec'd it); waits up
  // ten seconds for it to start.
  std::optional<pid_t> Pid() const;
  // Sends `signo` to the command.
  Result<void> Signal(int signo) const;

  // The command's exit status once it ended (128+n when killed by signal n).
  std::optional<int> ExitStatus() const;
  // Waits for the command to end and returns its exit status; empty on timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = 20s) const;
  // What the command wrote to standard error (with captureStderr).
  std::string Stderr() const;
  // `stty -a` of the pane's terminal taken right after the command ended (empty
  // before): shows whether the command gave the terminal back in its normal modes.
  std::string TtyModesAfterExit() const;
  // The session's temporary folder (free for the test's own files too).
  const std::string& Dir() const { return dir_; }

 private:
  TmuxSession(std::string socket, std::string dir)
      : socket_(std::move(socket)), dir_(std::move(dir)) {}

  static Result<std::unique_ptr<TmuxSession>> Launch(const std::string& commandLine,
                                                     const TmuxOptions& options);
  Result<std::string> Tmux(const std::vector<std::string>& args) const;

  std::string socket_;
  std::string dir_;
};

// `s` quoted for /bin/sh.
std::string ShellQuote(std::string_view s);

}  // namespace kelpo::e2e

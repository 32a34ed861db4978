// KelpoProgram: the real binary in tmux with a private HOME and the local PLC
// directory and PDS, plus readers for the parts of its home screen (listing,
// JSON pane, command line pane, menu bar) taken from a captured screen.
//
//   auto p = KelpoProgram::Start();
//   ASSERT_TRUE(p) << p.error().message;
//   ASSERT_TRUE((*p)->FocusCli());
//   ASSERT_TRUE((*p)->RunLine("getpds did:plc:..."));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "e2e/tmux_session.h"
#include "support/fake_network.h"

namespace kelpo::e2e {

using Screen = std::vector<std::vector<StyledCell>>;

// A temporary home folder holding an empty .config; removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct ProgramOptions {
  int width = 100;
  int height = 30;
  // Start the local PLC directory and PDS and point the program at them.
  bool network = true;
  // Also point handle resolution at the local PDS's resolveHandle (KELPO_HANDLE_RESOLVER).
  bool handleResolver = false;
  // Working directory of the program; empty: the test's own.
  std::string workdir;
  // Run it from a shell that first prints this line (to check the screen the
  // shell gets back); empty: start the binary directly.
  std::string shellBanner;
  std::vector<std::pair<std::string, std::string>> env;
  // Words after the binary (with the shell banner too). With words, Start does not wait
  // for the empty home screen, which a load at start may replace before it is seen.
  std::vector<std::string> args;
};

// Options for a run without the local network.
inline ProgramOptions Offline() {
  ProgramOptions o;
  o.network = false;
  return o;
}

// The title of the listing once examples/demo.car is open from the examples folder.
inline constexpr std::string_view kDemoTitle = "demo.car (did:plc:kelpodemo222222222222222)";

// Options for an offline run in the examples folder, where "opencar demo.car" finds the demo.
inline ProgramOptions InExamples() {
  ProgramOptions o = Offline();
  o.workdir = std::string(KELPO_SOURCE_DIR) + "/examples";
  return o;
}

class KelpoProgram {
 public:
  static Result<std::unique_ptr<KelpoProgram>> Start(const ProgramOptions& options = {});

  TmuxSession& Session() { return *session_; }
  const TmuxSession& Session() const { return *session_; }
  // The local network; null when started without it.
  testing::FakeNetwork* Network() { return network_.get(); }
  const std::string& Home() const { return home_.Path(); }
  std::string ConfigFile() const { return home_.Path() + "/.config/kelpo/kelpo.yaml"; }
  std::string DataDir() const { return home_.Path() + "/.config/kelpo/data"; }

  Screen Cells() const { return session_->Cells(); }
  // Waits until `pred` holds for a screen seen on two captures in a row (so not for a frame
  // caught half drawn).
  bool WaitForScreen(const std::function<bool(const Screen&)>& pred,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Presses Tab until the command line pane is shown and takes the keys (at most
  // three times); false when it never does.
  bool FocusCli();
  // Types `line` into the focused command line pane and presses `enterKey`.
  Result<void> RunLine(std::string_view line, const std::string& enterKey = "Enter");
  // Waits until the command line pane's log ends with `lines`.
  bool WaitForLogTail(const std::vector<std::string>& lines,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the listing's title reads `title`.
  bool WaitForTitle(std::string_view title,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Runs "opencar demo.car" from the command line pane and waits for its listing; for a
  // program started with InExamples().
  bool OpenDemo();
  // The screen and what tmux said, for failure messages.
  std::string Dump() const;

 private:
  KelpoProgram() = default;

  TempHome home_;
  std::unique_ptr<testing::FakeNetwork> network_;
  std::unique_ptr<TmuxSession> session_;
};

// Readers of a captured home screen. Rows and columns count from 0.

// The text of cells [x0, x1) of row y (UTF-8), trailing blanks removed.
std::string CellText(const Screen& s, int y, int x0, int x1);
// The whole row as text, trailing blanks removed.
std::string RowText(const Screen& s, int y);

// The listing's frame: its title, the column of its right edge, the row of its
// bottom edge (-1 when not found) and the items inside it.
std::string ListingTitle(const Screen& s);
int ListingRightColumn(const Screen& s);
int ListingBottomRow(const Screen& s);
std::vector<std::string> ListingItems(const Screen& s);
// The index of the highlighted (reverse video) listing item, -1 when none.
int HighlightedItem(const Screen& s);
// The JSON pane's lines, from the row under the menu bar down to the first blank line.
std::vector<std::string> JsonLines(const Screen& s);

// The command line pane: the row of its top edge and of its prompt (-1 when it
// is not shown), its log lines (blank rows left out), and whether it has the
// focus (drawn at normal intensity).
int CliTopRow(const Screen& s);
// The text in the command line pane's top edge (where a running load shows its progress).
std::string CliTitle(const Screen& s);
int PromptRow(const Screen& s);
std::vector<std::string> LogLines(const Screen& s);
bool CliFocused(const Screen& s);
// Whether keys reach the command line: it is drawn focused and the listing, which
// comes first in the key order, is not. (A pane hidden while focused keeps its
// focus, so after it is shown again both may be drawn focused.)
bool CliTakesKeys(const Screen& s);
// The input line shown after the prompt.
std::string PromptText(const Screen& s);

// The menu bar's entry drawn open ("File", "Settings"), empty while the bar is closed.
std::string OpenMenuEntry(const Screen& s);

// The contents of a file, empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
// Waits until `pred` holds.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// After the program ended: the shell's banner is back on the screen and the tty
// is in its normal (canonical, echoing) modes.
void ExpectShellRestored(const TmuxSession& s, const std::string& banner);

}  // namespace kelpo::e2e

// KelpoProgram: start-up of the binary under tmux, and the screen readers.
#include "e2e/kelpo_program.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/utf8.h"

namespace kelpo::e2e {

namespace {

// Runs the program in a tmux session with a throwaway home folder, sends it keys and reads the
// outcome back from captured screens. The screen readers depend on nothing but the Screen they
// get: they find the frames by these corner and edge glyphs and build on each other, from
// CliTopRow to PromptRow to LogLines, PromptText and CliFocused. A part that is not on the screen
// reads as -1 or as empty, so the waiting methods can poll with these readers while the screen is
// still changing.
constexpr char32_t kTopLeft = U'\u250c';     // ┌
constexpr char32_t kTopRight = U'\u2510';    // ┐
constexpr char32_t kBottomLeft = U'\u2514';  // └
constexpr char32_t kHorizontal = U'\u2500';  // ─
constexpr char32_t kVertical = U'\u2502';    // │
constexpr char32_t kOpenLeft = U'\u256d';    // ╭
constexpr char32_t kOpenRight = U'\u256e';   // ╮

// Anything outside the capture reads as a blank, so the readers can probe short rows and missing
// columns without checking bounds first.
char32_t At(const Screen& s, int y, int x) {
  if (y < 0 || x < 0 || static_cast<size_t>(y) >= s.size()) return U' ';
  const auto& row = s[static_cast<size_t>(y)];
  if (static_cast<size_t>(x) >= row.size()) return U' ';
  return row[static_cast<size_t>(x)].ch;
}

int Width(const Screen& s) {
  size_t w = 0;
  for (const auto& row : s) w = std::max(w, row.size());
  return static_cast<int>(w);
}

// Only trailing blanks go, because on a screen they look the same as unused cells; leading ones
// stay, so indentation survives.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelpo-home-XXXXXX").string();
  // mkdtemp fills in the X's in place, so it needs the writable buffer. On failure path_ stays
  // empty, which Start reports and the destructor takes as nothing to remove.
  if (mkdtemp(tmpl.data()) == nullptr) return;
  path_ = tmpl;
  // The program creates only its own folder inside the configuration directory.
  std::filesystem::create_directory(path_ + "/.config");
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

Result<std::unique_ptr<KelpoProgram>> KelpoProgram::Start(const ProgramOptions& options) {
  std::unique_ptr<KelpoProgram> p(new KelpoProgram());
  if (p->home_.Path().empty()) return Fail("cannot make a temporary home folder");

  TmuxOptions opts;
  opts.width = options.width;
  opts.height = options.height;
  opts.workdir = options.workdir;
  opts.env = {{"HOME", p->home_.Path()}};
  // By the XDG convention XDG_CONFIG_HOME outranks HOME/.config, so a value inherited from the
  // test run could lead the program out of the temporary home.
  opts.unsetEnv = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "KELPO_CONFIG",  "KELPO_DATA",
                   "KELPO_DEBUG",     "KELPO_VIMMODE",   "KELPO_PLC_HOST",
                   "KELPO_HANDLE_RESOLVER"};
  if (options.network) {
    // The fake network belongs to the returned object, so it lasts as long as the program that is
    // given its URLs.
    p->network_ = std::make_unique<testing::FakeNetwork>();
    opts.env.emplace_back("KELPO_PLC_HOST", p->network_->PlcUrl());
    if (options.handleResolver) {
      opts.env.emplace_back("KELPO_HANDLE_RESOLVER", p->network_->PdsUrl());
    }
  }
  for (const auto& kv : options.env) opts.env.push_back(kv);

  std::vector<std::string> argv = {KELPO_BINARY};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::string commandLine = "exec";
  for (const auto& a : argv) commandLine += " " + ShellQuote(a);
  // With a banner, a shell echoes it first and the program then takes over that shell's process
  // through exec. The banner is what ExpectShellRestored later looks for.
  auto session = options.shellBanner.empty()
                     ? TmuxSession::Start(argv, opts)
                     : TmuxSession::StartShell(
                           "echo " + ShellQuote(options.shellBanner) + "; " + commandLine, opts);
  if (!session) return std::unexpected(session.error());
  p->session_ = std::move(*session);
  // The first screen is drawn top to bottom: it is whole once the command line's prompt is
  // there too (on a short screen the prompt may lie below the last row).
  const bool promptShown = options.height >= 20;
  // Only a start without arguments waits here; with arguments the first screen may differ, so the
  // caller must wait for what it expects. At height 30 both title and prompt are needed, at height
  // 15 the title alone.
  if (options.args.empty() && !p->WaitForScreen([&](const Screen& s) {
        return ListingTitle(s) == "No PDS Loaded" && (!promptShown || PromptRow(s) >= 0);
      })) {
    return Fail("the home screen did not appear:\n" + p->session_->Capture());
  }
  return p;
}

bool KelpoProgram::WaitForScreen(const std::function<bool(const Screen&)>& pred,
                                 std::chrono::milliseconds timeout) const {
  // A capture can catch a frame half drawn (the program writes a large one in pieces, and
  // tmux may answer between them): the condition counts once two captures in a row are the
  // same screen and it holds for that screen.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The last raw capture that met the condition, or empty if the latest one did not. Captures A,
  // B, B that all meet it succeed on the third; a failing one in between starts the count again.
  std::string held;
  for (;;) {
    std::string raw = session_->CaptureStyled();
    if (!raw.empty() && raw == held) return true;
    held = pred(ParseStyledCapture(raw)) ? std::move(raw) : std::string();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

// Sends at most three Tabs and checks after each. A Tab that lands on another pane costs the full
// five seconds before the next is sent.
bool KelpoProgram::FocusCli() {
  auto focused = [](const Screen& s) { return CliTakesKeys(s); };
  if (focused(session_->Cells())) return true;
  for (int i = 0; i < 3; ++i) {
    if (!session_->SendKeys({"Tab"})) return false;
    if (WaitForScreen(focused, std::chrono::seconds(5))) return true;
  }
  return false;
}

// The command line must have the focus and be empty, since the whole prompt text is compared: "cd"
// typed after a leftover "ab" reads "abcd" and times out. Waiting for the echo keeps Enter from
// overtaking the text. Success means only that Enter was sent, so callers wait for the command's
// effect themselves.
Result<void> KelpoProgram::RunLine(std::string_view line, const std::string& enterKey) {
  if (auto r = session_->SendText(line); !r) return r;
  const std::string want = Trim(std::string(line));
  if (!WaitForScreen([&](const Screen& s) { return PromptText(s) == want; })) {
    return Fail("the typed line did not show after the prompt:\n" + Dump());
  }
  return session_->SendKeys({enterKey});
}

bool KelpoProgram::WaitForLogTail(const std::vector<std::string>& lines,
                                  std::chrono::milliseconds timeout) const {
  return WaitForScreen(
      [&](const Screen& s) {
        const auto log = LogLines(s);
        // Without this check the iterator below would start before the log's beginning. With a log
        // of a, b, c and lines b, c, the comparison starts at b.
        if (log.size() < lines.size()) return false;
        return std::equal(lines.begin(), lines.end(), log.end() - static_cast<long>(lines.size()));
      },
      timeout);
}

bool KelpoProgram::WaitForTitle(std::string_view title, std::chrono::milliseconds timeout) const {
  return WaitForScreen([&](const Screen& s) { return ListingTitle(s) == title; }, timeout);
}

bool KelpoProgram::OpenDemo() {
  return FocusCli() && RunLine("opencar demo.car") && WaitForTitle(kDemoTitle);
}

std::string KelpoProgram::Dump() const { return "screen:\n" + session_->Capture(); }

// Reads columns x0 up to but not including x1.
std::string CellText(const Screen& s, int y, int x0, int x1) {
  std::string out;
  for (int x = x0; x < x1; ++x) AppendUtf8(out, At(s, y, x));
  return Trim(std::move(out));
}

std::string RowText(const Screen& s, int y) { return CellText(s, y, 0, Width(s)); }

std::string ListingTitle(const Screen& s) {
  // Row 0 belongs to the menu bar, so the listing's frame starts at row 1. The title ends at the
  // first horizontal edge or corner glyph.
  if (At(s, 1, 0) != kTopLeft) return {};
  std::string out;
  for (int x = 1; x < Width(s); ++x) {
    const char32_t c = At(s, 1, x);
    if (c == kHorizontal || c == kTopRight) break;
    AppendUtf8(out, c);
  }
  return out;
}

int ListingRightColumn(const Screen& s) {
  for (int x = 1; x < Width(s); ++x) {
    if (At(s, 1, x) == kTopRight) return x;
  }
  return -1;
}

int ListingBottomRow(const Screen& s) {
  for (int y = 2; y < static_cast<int>(s.size()); ++y) {
    if (At(s, y, 0) == kBottomLeft) return y;
  }
  return -1;
}

std::vector<std::string> ListingItems(const Screen& s) {
  std::vector<std::string> items;
  const int right = ListingRightColumn(s);
  for (int y = 2; y < static_cast<int>(s.size()) && At(s, y, 0) == kVertical; ++y) {
    std::string item = CellText(s, y, 1, right);
    // The first blank row ends the list. Without a listing frame, right is -1, the text is empty
    // and so is the result.
    if (item.empty()) break;
    items.push_back(std::move(item));
  }
  return items;
}

int HighlightedItem(const Screen& s) {
  const int count = static_cast<int>(ListingItems(s).size());
  for (int i = 0; i < count; ++i) {
    // Items start at row 2, below the top edge, so index 2 is row 4. The index counts visible
    // rows.
    const auto& row = s[static_cast<size_t>(2 + i)];
    if (row.size() > 1 && row[1].reverse) return i;
  }
  return -1;
}

std::vector<std::string> JsonLines(const Screen& s) {
  std::vector<std::string> lines;
  const int x0 = ListingRightColumn(s) + 1;
  // A missing listing frame gives -1 + 1 = 0, which is no valid start for the pane to its right.
  if (x0 <= 0) return lines;
  for (int y = 1; y < static_cast<int>(s.size()); ++y) {
    std::string line = CellText(s, y, x0, Width(s));
    if (line.empty()) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

int CliTopRow(const Screen& s) {
  // Row 1 holds the listing's own top left corner, so the search starts below it.
  for (int y = 2; y < static_cast<int>(s.size()); ++y) {
    if (At(s, y, 0) == kTopLeft) return y;
  }
  return -1;
}

std::string CliTitle(const Screen& s) {
  const int top = CliTopRow(s);
  if (top < 0) return {};
  std::string out;
  for (int x = 1; x < Width(s); ++x) {
    const char32_t c = At(s, top, x);
    if (c == kHorizontal || c == kTopRight) break;
    AppendUtf8(out, c);
  }
  return out;
}

int PromptRow(const Screen& s) {
  const int top = CliTopRow(s);
  if (top < 0) return -1;
  // Searching upwards finds the prompt before any log line that itself starts with "> ".
  for (int y = static_cast<int>(s.size()) - 1; y > top; --y) {
    if (At(s, y, 0) == kVertical && At(s, y, 1) == U'>' && At(s, y, 2) == U' ') return y;
  }
  return -1;
}

std::vector<std::string> LogLines(const Screen& s) {
  std::vector<std::string> lines;
  const int top = CliTopRow(s);
  const int prompt = PromptRow(s);
  // Without a visible prompt there is no lower bound for the log, so the result is empty even if
  // log rows show.
  if (top < 0 || prompt < 0) return lines;
  for (int y = top + 1; y < prompt; ++y) {
    std::string line = CellText(s, y, 1, Width(s) - 1);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

bool CliFocused(const Screen& s) {
  const int prompt = PromptRow(s);
  if (prompt < 0) return false;
  const auto& row = s[static_cast<size_t>(prompt)];
  // Column 1 is the ">" of the prompt; it is drawn dim while the pane lacks the focus.
  return row.size() > 1 && !row[1].dim;
}

// Stricter than CliFocused: the listing's corner must be dim as well, so a screen where both panes
// look focused does not count.
bool CliTakesKeys(const Screen& s) {
  return CliFocused(s) && s.size() > 1 && !s[1].empty() && s[1][0].dim;
}

std::string PromptText(const Screen& s) {
  const int prompt = PromptRow(s);
  if (prompt < 0) return {};
  // Text starts after the edge, ">" and a space; the last column is the right edge.
  return CellText(s, prompt, 3, Width(s) - 1);
}

std::string OpenMenuEntry(const Screen& s) {
  if (s.empty()) return {};
  std::string out;
  bool inside = false;
  for (const StyledCell& c : s[0]) {
    if (c.ch == kOpenLeft) {
      inside = true;
    } else if (c.ch == kOpenRight && inside) {
      // The text counts only once the closing corner is found; an opening corner alone gives an
      // empty result.
      return out;
    } else if (inside) {
      AppendUtf8(out, c.ch);
    }
  }
  return {};
}

// A file that cannot be opened reads as empty, the same as an empty file.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout. Unlike WaitForScreen, one success is enough.
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ExpectShellRestored(const TmuxSession& s, const std::string& banner) {
  const std::string screen = s.Capture();
  EXPECT_NE(screen.find(banner), std::string::npos) << screen;
  EXPECT_EQ(screen.find("No PDS Loaded"), std::string::npos) << screen;
  const std::string modes = s.TtyModesAfterExit();
  // In stty's notation a mode that is off has a minus in front, so the leading space rejects
  // "-icanon". The space after "echo" below also rules out longer names such as "echoe".
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
  EXPECT_NE(modes.find(" icrnl"), std::string::npos) << modes;
}

}  // namespace kelpo::e2e

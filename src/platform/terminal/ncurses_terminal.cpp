// NcursesTerminal: creation checks, curses set-up and tear-down, drawing, and the
// input poller with its signal handling.
#include "platform/terminal/ncurses_terminal.h"

#include <algorithm>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/terminal/color_map.h"
#include "platform/terminal/tty_restore.h"

namespace kelpo {

namespace {

// Signal state. Handlers can reach nothing but globals; one terminal is active
// at a time.
std::atomic<int> gWakeFd{-1};
std::atomic<uint32_t> gPendingSignals{0};
std::atomic<int> gUnpolledSignals{0};

constexpr std::array<int, 5> kHandledSignals{SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGTSTP};
// How long an Esc (or a sequence's introducer) waits for what follows it.
constexpr int kEscapeDelayMs = 25;
struct sigaction gBeforeCurses[kHandledSignals.size()];
struct sigaction gCursesWinch {};

void WakeUp() {
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  }
}

// A second termination request while the first is still unhandled: the loop is
// stuck, so give the shell its terminal back and leave.
[[noreturn]] void EmergencyExit(int signo) {
  tty_restore::RestoreNow();
  _exit(128 + signo);
}

void OnSignal(int signo, siginfo_t* info, void* ctx) {
  const int savedErrno = errno;
  if (signo == SIGWINCH) {
    // Curses keeps its own handler; it learns of the new size from it.
    if (gCursesWinch.sa_flags & SA_SIGINFO) {
      if (gCursesWinch.sa_sigaction != nullptr) gCursesWinch.sa_sigaction(signo, info, ctx);
    } else if (gCursesWinch.sa_handler != SIG_DFL && gCursesWinch.sa_handler != SIG_IGN &&
               gCursesWinch.sa_handler != nullptr) {
      gCursesWinch.sa_handler(signo);
    }
  } else {
    if (gUnpolledSignals.fetch_add(1) >= 1) EmergencyExit(signo);
    gPendingSignals.fetch_or(1u << signo);
  }
  WakeUp();
  errno = savedErrno;
}

// The terminal's string for `capName`, or "".
std::string Capability(const char* capName) {
  const char* s = tigetstr(const_cast<char*>(capName));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

bool LocaleIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Only the character type category: numbers elsewhere keep the "C" format.
void SelectUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && LocaleIsUtf8()) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8()) return;
  std::setlocale(LC_CTYPE, "C.utf8");
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

attr_t CursesAttrs(uint32_t attrs) {
  attr_t a = A_NORMAL;
  if (attrs & AttrBold) a |= A_BOLD;
  if (attrs & AttrBlink) a |= A_BLINK;
  if (attrs & AttrReverse) a |= A_REVERSE;
  if (attrs & AttrUnderline) a |= A_UNDERLINE;
  if (attrs & AttrDim) a |= A_DIM;
  if (attrs & AttrItalic) a |= A_ITALIC;
  return a;
}

// Marks that turn the direction of the text after them: a record's text must not reorder
// what is drawn beside it.
bool IsDirectionControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// A character curses can put in one cell as it is; others are replaced.
wchar_t Printable(char32_t c) {
  if (c == 0 || c < U' ' || (c >= 0x7F && c < 0xA0) || IsDirectionControl(c)) return L' ';
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return L'?';
  if (c >= 0x80 && wcwidth(static_cast<wchar_t>(c)) < 0) return L'?';
  return static_cast<wchar_t>(c);
}

}  // namespace

Result<std::unique_ptr<NcursesTerminal>> NcursesTerminal::Create(std::string typedAhead) {
  if (!isatty(STDIN_FILENO)) return Fail("standard input is not a terminal");
  if (!isatty(STDOUT_FILENO)) return Fail("standard output is not a terminal");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return Fail("TERM environment variable not set");
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(Errno("open /dev/tty"));
  int err = 0;
  if (setupterm(term, fd, &err) != OK) {
    close(fd);
    if (err == 0) return Fail("terminal entry not found: \"" + std::string(term) + "\"");
    return Fail("terminfo database could not be found");
  }
  // A terminal that cannot move the cursor (TERM=dumb, a printer) would get every row of
  // every frame printed one after the other.
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    close(fd);
    return Fail("terminal \"" + std::string(term) +
                "\" cannot move the cursor; kelpo needs a full-screen terminal (set TERM)");
  }
  auto made = std::unique_ptr<NcursesTerminal>(new NcursesTerminal(fd, term));
  made->typedAhead_ = std::move(typedAhead);
  return made;
}

NcursesTerminal::NcursesTerminal(int ttyFd, std::string termName)
    : ttyFd_(ttyFd), termName_(std::move(termName)) {}

NcursesTerminal::~NcursesTerminal() {
  Fini();
  if (inFile_ != nullptr) std::fclose(static_cast<FILE*>(inFile_));
  if (outFile_ != nullptr) std::fclose(static_cast<FILE*>(outFile_));
  if (inFile_ == nullptr && outFile_ == nullptr && ttyFd_ >= 0) close(ttyFd_);
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

Result<void> NcursesTerminal::Init() {
  if (initialised_) return Fail("terminal already initialised");
  if (gWakeFd.load() >= 0) return Fail("another terminal is active");

  int pipeFds[2];
  if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) return Fail(Errno("wake-up pipe"));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];

  const int outFd = dup(ttyFd_);
  if (outFd < 0) return Fail(Errno("dup /dev/tty"));
  FILE* in = fdopen(ttyFd_, "r");
  FILE* out = fdopen(outFd, "w");
  if (in == nullptr || out == nullptr) {
    const std::string msg = Errno("fdopen /dev/tty");
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
    if (in == nullptr) close(ttyFd_);
    if (out == nullptr) close(outFd);
    ttyFd_ = -1;
    return Fail(msg);
  }
  inFile_ = in;
  outFile_ = out;

  termios shellModes{};
  const bool haveShellModes = tcgetattr(ttyFd_, &shellModes) == 0;
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    sigaction(kHandledSignals[i], nullptr, &gBeforeCurses[i]);
  }

  SelectUtf8Locale();
  screen_ = newterm(termName_.c_str(), out, in);
  if (screen_ == nullptr) return Fail("cannot start terminal \"" + termName_ + "\"");
  set_term(screen_);
  initialised_ = true;
  set_escdelay(kEscapeDelayMs);

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // Keys typed before curses started, pushed back last first (each push goes to the front)
  // so that they are read in order, function keys recognised; curses' queue holds a hundred
  // or so, and the first are kept.
  constexpr size_t kTypedAheadKept = 100;
  for (size_t i = std::min(typedAhead_.size(), kTypedAheadKept); i-- > 0;) {
    (void)ungetch(static_cast<unsigned char>(typedAhead_[i]));
  }
  typedAhead_.clear();
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  curs_set(0);
  // With NO_COLOR every colour is drawn as the terminal's default.
  if (has_colors() && !NoColorRequested(std::getenv("NO_COLOR"))) {
    start_color();
    defaultColors_ = use_default_colors() == OK;
    colors_ = COLORS;
  }

  KeyDecoderConfig keys;
  const char* kbs = tigetstr(const_cast<char*>("kbs"));
  keys.backspaceKey = BackspaceKeyFromKbs(kbs == reinterpret_cast<char*>(-1) ? nullptr : kbs);
  for (const std::string& name : ExtendedKeyNames()) {
    const char* seq = tigetstr(const_cast<char*>(name.c_str()));
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1) || *seq == '\0') continue;
    const int code = key_defined(seq);
    if (code <= 0) continue;
    if (auto mapping = ParseExtendedKeyName(name)) keys.extendedKeys[code] = *mapping;
  }
  decoder_ = KeyDecoder(std::move(keys));

  // What gives the shell its terminal back from a signal handler (a crash, a stuck loop).
  const std::string undo = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") +
                           Capability("rmcup");
  tty_restore::Arm(ttyFd_, haveShellModes ? &shellModes : nullptr, undo);

  UpdateSize();
  InstallSignalHandlers();
  return Ok();
}

void NcursesTerminal::InstallSignalHandlers() {
  gPendingSignals.store(0);
  gUnpolledSignals.store(0);
  sigaction(SIGWINCH, nullptr, &gCursesWinch);
  gWakeFd.store(wakeWrite_);
  struct sigaction sa {};
  sa.sa_sigaction = OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

void NcursesTerminal::RestoreSignalHandlers() {
  for (size_t i = 0; i < kHandledSignals.size(); ++i) {
    sigaction(kHandledSignals[i], &gBeforeCurses[i], nullptr);
  }
  gWakeFd.store(-1);
  tty_restore::Disarm();
}

void NcursesTerminal::Fini() {
  if (finished_) return;
  finished_ = true;
  queue_.Close();
  if (!initialised_) return;
  RestoreSignalHandlers();
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
}

void NcursesTerminal::UpdateSize() {
  int h = 0;
  int w = 0;
  getmaxyx(stdscr, h, w);
  width_ = w;
  height_ = h;
}

std::pair<int64_t, int64_t> NcursesTerminal::Size() const { return {width_, height_}; }

CellStyle NcursesTerminal::Resolve(CellStyle style) const {
  if (style == CellStyle()) return defaultStyle_;
  if (style.Fg().kind == Color::Kind::Default) style = style.Foreground(defaultStyle_.Fg());
  if (style.Bg().kind == Color::Kind::Default) style = style.Background(defaultStyle_.Bg());
  return style;
}

int NcursesTerminal::PairFor(int fg, int bg) {
  if (colors_ <= 0) return 0;
  if (!defaultColors_) {
    if (fg < 0) fg = COLOR_WHITE;
    if (bg < 0) bg = COLOR_BLACK;
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
  } else if (fg < 0 && bg < 0) {
    return 0;
  }
  const auto key = std::make_pair(fg, bg);
  if (auto it = pairs_.find(key); it != pairs_.end()) return it->second;
  if (nextPair_ >= COLOR_PAIRS) return 0;
  if (init_extended_pair(nextPair_, fg, bg) != OK) return 0;
  pairs_.emplace(key, nextPair_);
  return nextPair_++;
}

int NcursesTerminal::CellWidth(char32_t c) const {
  const wchar_t shown = Printable(c);
  if (shown != static_cast<wchar_t>(c)) return 1;
  return std::clamp(wcwidth(shown), 0, 2);
}

void NcursesTerminal::NarrowCell(int y, int x) {
  cchar_t cell;
  if (mvwin_wch(stdscr, y, x, &cell) == ERR) return;
  wchar_t text[CCHARW_MAX + 1] = {};
  attr_t attrs = 0;
  short shortPair = 0;
  int pair = 0;
  if (getcchar(&cell, text, &attrs, &shortPair, &pair) == ERR) return;
  setcchar(&cell, L"?", attrs, 0, &pair);
  mvwadd_wch(stdscr, y, x, &cell);
}

void NcursesTerminal::PutCell(int y, int x, char32_t mainc, std::u32string_view combc,
                              CellStyle style) {
  // One character per cell: a wide one keeps the cell it covers only while nothing is drawn
  // there (a later character in that cell turns it into "?"), a zero-width one (which curses
  // would put with the cell before) is a blank.
  const auto at = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  if (wide_.size() != static_cast<size_t>(width_ * height_)) {
    wide_.assign(static_cast<size_t>(width_ * height_), false);
  }
  if (x > 0 && wide_[at - 1]) {
    NarrowCell(y, x - 1);
    wide_[at - 1] = false;
  }
  const CellStyle s = Resolve(style);
  wchar_t text[CCHARW_MAX + 1] = {};
  size_t n = 0;
  text[n++] = Printable(mainc);
  const int width = CellWidth(mainc);
  const bool wide = width == 2 && x + 1 < width_;
  if (width == 0) text[0] = L' ';
  if (width == 2 && !wide) text[0] = L'?';
  for (char32_t c : combc) {
    if (n >= CCHARW_MAX) break;
    // Joiners and emoji presentation selectors are left out: terminals disagree on how
    // wide the sequences they make are, and any disagreement shifts the rest of the row.
    if (c >= 0x300 && c <= 0x10FFFF && !IsDirectionControl(c) && c != 0x200D && c != 0xFE0E &&
        c != 0xFE0F && wcwidth(static_cast<wchar_t>(c)) == 0) {
      text[n++] = static_cast<wchar_t>(c);
    }
  }
  int pair = PairFor(CursesColor(s.Fg(), colors_), CursesColor(s.Bg(), colors_));
  cchar_t cell;
  setcchar(&cell, text, CursesAttrs(s.Attrs()), 0, &pair);
  mvwadd_wch(stdscr, y, x, &cell);
  wide_[at] = wide;
}

void NcursesTerminal::Clear() {
  if (!Active()) return;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) PutCell(y, x, U' ', {}, CellStyle());
  }
}

void NcursesTerminal::Show() {
  if (Active()) wrefresh(stdscr);
}

void NcursesTerminal::WriteRaw(std::string_view bytes) {
  if (!Active() || outFile_ == nullptr) return;
  // Curses has written out everything it was asked to at the last refresh, so these bytes
  // follow the cells on screen and leave the cursor where curses believes it is.
  auto* out = static_cast<FILE*>(outFile_);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fflush(out);
}

void NcursesTerminal::Sync() {
  if (!Active()) return;
  clearok(curscr, TRUE);
  wrefresh(stdscr);
}

void NcursesTerminal::SetContent(int64_t x, int64_t y, char32_t mainc, std::u32string_view combc,
                                 CellStyle style) {
  if (!Active() || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  PutCell(static_cast<int>(y), static_cast<int>(x), mainc, combc, style);
}

void NcursesTerminal::TakeSignals() {
  const uint32_t pending = gPendingSignals.exchange(0);
  for (int signo : {SIGTERM, SIGHUP}) {
    if (pending & (1u << signo)) queue_.PushInput(SignalEvent{signo, Clock::now()});
  }
}

void NcursesTerminal::ReadInput() {
  TakeSignals();
  if (ttyGone_) return;
  wint_t ch = 0;
  int rc = 0;
  for (bool waited = false;; waited = true) {
    while ((rc = wget_wch(stdscr, &ch)) != ERR) {
      const TimePoint now = Clock::now();
      if (rc == KEY_CODE_YES && ch == KEY_RESIZE) {
        if (auto esc = decoder_.Flush()) queue_.PushInput(*esc);
        UpdateSize();
        queue_.PushInput(ResizeEvent{width_, height_, now});
        continue;
      }
      const RawInput in = rc == KEY_CODE_YES ? RawInput::Code(static_cast<int>(ch))
                                             : RawInput::Char(static_cast<char32_t>(ch));
      for (KeyEvent& ev : decoder_.Feed(in, now)) queue_.PushInput(ev);
    }
    // An introducer at the end of a burst is far more often a sequence split across two
    // reads than a typed Alt+[ or Alt+]: give the rest one escape delay to arrive.
    if (waited || !decoder_.IntroducerPending() || !TtyReadableWithin(kEscapeDelayMs)) break;
  }
  if (auto esc = decoder_.Flush()) queue_.PushInput(*esc);
}

bool NcursesTerminal::TtyReadableWithin(int ms) const {
  if (ttyGone_) return false;
  pollfd fd{ttyFd_, POLLIN, 0};
  return poll(&fd, 1, ms) > 0 && (fd.revents & POLLIN);
}

void NcursesTerminal::DrainWakePipe() {
  char buf[64];
  while (read(wakeRead_, buf, sizeof buf) > 0) {
  }
}

void NcursesTerminal::WaitForInput() {
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {ttyFd_, POLLIN, 0}};
  const nfds_t n = ttyGone_ ? 1 : 2;
  const int rc = poll(fds, n, -1);
  if (rc <= 0) return;  // EINTR: a signal; its flag is read on the next round
  if (!ttyGone_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // The terminal went away; report it like a hang-up and stop reading it.
    ttyGone_ = true;
    queue_.PushInput(SignalEvent{SIGHUP, Clock::now()});
  }
}

std::optional<TermEvent> NcursesTerminal::PollEvent() {
  while (Active()) {
    DrainWakePipe();
    ReadInput();
    if (auto ev = queue_.Take()) {
      if (std::holds_alternative<SignalEvent>(*ev)) gUnpolledSignals.store(0);
      return ev;
    }
    if (queue_.Closed()) break;
    WaitForInput();
  }
  return std::nullopt;
}

Result<void> NcursesTerminal::PostEvent(TermEvent ev) {
  auto posted = queue_.Post(std::move(ev));
  if (posted && wakeWrite_ >= 0) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &b, 1);
  }
  return posted;
}

bool NcursesTerminal::InterruptPending() {
  if (!Active()) return false;
  ReadInput();
  return queue_.InterruptPending();
}

Result<std::unique_ptr<Terminal>> NewNcursesTerminal(std::string typedAhead) {
  auto term = NcursesTerminal::Create(std::move(typedAhead));
  if (!term) return std::unexpected(term.error());
  return std::unique_ptr<Terminal>(std::move(*term));
}

}  // namespace kelpo

// The ncurses terminal on a pseudo-terminal: creation errors, key decoding of
// real escape sequences, resize, signals, posting and waking, interrupts and Fini.
//
// The test binary runs itself as the program on the pty side ("probe" mode,
// chosen by KELPO_TERM_PROBE_FD) and reports every event it polls, one per line.
#include "platform/terminal/ncurses_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace kelpo {
namespace {

using namespace std::chrono_literals;

// Runs NewNcursesTerminal in a child whose standard input is /dev/null (and whose
// TERM is `term`, when given) and returns the error text, or "ok".
std::string CreateInChild(const char* term) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    if (term != nullptr) setenv("TERM", term, 1);
    auto made = NewNcursesTerminal();
    const std::string msg = made ? "ok" : made.error().message;
    [[maybe_unused]] ssize_t n = write(fds[1], msg.data(), msg.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(NcursesTerminal, CreationNeedsATerminalOnStandardInput) {
  EXPECT_EQ(CreateInChild(nullptr), "standard input is not a terminal");
  EXPECT_EQ(CreateInChild("xterm"), "standard input is not a terminal");
}

// --- probe side -----------------------------------------------------------

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
}

std::string Describe(const TermEvent& ev) {
  if (const auto* k = std::get_if<KeyEvent>(&ev)) {
    return "key " + std::to_string(k->Key()) + " " + std::to_string(k->Rune()) + " " +
           std::to_string(k->Modifiers());
  }
  if (const auto* r = std::get_if<ResizeEvent>(&ev)) {
    return "resize " + std::to_string(r->width) + " " + std::to_string(r->height);
  }
  if (const auto* s = std::get_if<SignalEvent>(&ev)) return "signal " + std::to_string(s->signo);
  if (std::holds_alternative<TickEvent>(ev)) return "tick";
  return "other";
}

// Recurses far deeper than any stack holds; the frame is used after the call, so it stays
// a call.
int Overflow(volatile char* above, long levels) {
  if (levels == 0) return 0;
  volatile char frame[4096];
  frame[0] = above != nullptr ? above[0] : 1;
  return Overflow(frame, levels - 1) + frame[0];
}

// Probe commands (typed runes): '!' fills the queue by posting and stays busy
// for a moment, '@' posts from another thread while the poller sleeps, '#' waits
// for InterruptPending, '%' is busy for ten seconds without touching the
// terminal, '$' finishes the terminal and polls once more. Crashes: '(', ')', '*', '+'
// raise SIGSEGV, SIGBUS, SIGFPE, SIGILL, '-' aborts, '=' writes to an unmapped address on
// another thread, '&' overflows the stack.
int RunProbe(int out) {
  auto made = NewNcursesTerminal();
  if (!made) {
    Report(out, "create-error " + made.error().message);
    return 1;
  }
  Terminal& term = **made;
  if (auto ok = term.Init(); !ok) {
    Report(out, "init-error " + ok.error().message);
    return 1;
  }
  term.SetStyle(DefaultAppStyle());
  term.Clear();
  term.Show();
  auto [w, h] = term.Size();
  Report(out, "ready " + std::to_string(w) + " " + std::to_string(h));
  for (;;) {
    auto ev = term.PollEvent();
    if (!ev) {
      Report(out, "none");
      return 1;
    }
    Report(out, Describe(*ev));
    const auto* key = std::get_if<KeyEvent>(&*ev);
    if (key == nullptr || key->Key() != KeyRune || key->Modifiers() != ModNone) continue;
    switch (key->Rune()) {
      case U'!': {
        int ok = 0;
        int failed = 0;
        for (int i = 0; i < 12; ++i) (term.PostEvent(NewTickEvent()) ? ok : failed)++;
        Report(out, "posted " + std::to_string(ok) + " failed " + std::to_string(failed));
        std::this_thread::sleep_for(300ms);
        break;
      }
      case U'@':
        std::thread([&term] {
          std::this_thread::sleep_for(100ms);
          (void)term.PostEvent(OtherEvent{Clock::now()});
        }).detach();
        break;
      case U'#': {
        Report(out, "waiting");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline) {
          seen = term.InterruptPending();
          if (!seen) std::this_thread::sleep_for(10ms);
        }
        Report(out, seen ? "interrupt" : "no interrupt");
        break;
      }
      case U'%':
        Report(out, "busy");
        std::this_thread::sleep_for(10s);
        Report(out, "idle");
        break;
      case U'(':
        raise(SIGSEGV);
        break;
      case U')':
        raise(SIGBUS);
        break;
      case U'*':
        raise(SIGFPE);
        break;
      case U'+':
        raise(SIGILL);
        break;
      case U'-':
        std::abort();
      case U'&':
        Report(out, std::to_string(Overflow(nullptr, 1L << 40)));
        break;
      case U'=':
        std::thread([] {
          static volatile uintptr_t unmapped = 16;  // read at run time: no warning, no folding
          *reinterpret_cast<volatile int*>(unmapped) = 1;
        }).join();
        break;
      case U'$': {
        term.Fini();
        term.Fini();
        Report(out, term.PollEvent() ? "event after fini" : "nothing after fini");
        Report(out, term.PostEvent(NewTickEvent()) ? "posted after fini" : "no post after fini");
        return 0;
      }
      default:
        break;
    }
  }
}

TEST(TerminalProbe, Run) {
  const char* fd = std::getenv("KELPO_TERM_PROBE_FD");
  if (fd == nullptr) GTEST_SKIP() << "runs only as the child of the pty tests";
  std::_Exit(RunProbe(std::atoi(fd)));
}

// --- test side ------------------------------------------------------------

class PtyProbe {
 public:
  PtyProbe() {
    int fds[2];
    if (pipe(fds) != 0) return;
    reportRead_ = fds[0];
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      close(fds[0]);
      setenv("TERM", "xterm-256color", 1);
      setenv("KELPO_TERM_PROBE_FD", std::to_string(fds[1]).c_str(), 1);
      execl("/proc/self/exe", "probe", "--gtest_filter=TerminalProbe.Run", nullptr);
      _exit(127);
    }
    close(fds[1]);
    // Whatever the probe draws is read and dropped so that it never blocks.
    drain_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(master_, buf, sizeof buf) <= 0) break;
      }
    });
  }

  ~PtyProbe() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (master_ >= 0) close(master_);
    if (reportRead_ >= 0) close(reportRead_);
  }

  bool Started() const { return pid_ > 0 && master_ >= 0; }
  pid_t Pid() const { return pid_; }

  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void SetSize(int w, int h) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(h);
    ws.ws_col = static_cast<unsigned short>(w);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  // The next report line, or "" after `timeout`.
  std::string Next(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{reportRead_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = read(reportRead_, buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // The next report that is not a tick.
  std::string NextNonTick(std::chrono::milliseconds timeout = 10s) {
    for (;;) {
      std::string line = Next(timeout);
      if (line != "tick") return line;
    }
  }

  // The probe's exit status; -1 when it has not ended within `timeout`.
  int Wait(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The terminal modes of the pty.
  termios Modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int reportRead_ = -1;
  std::string buffer_;
  std::thread drain_;
  std::atomic<bool> stop_{false};
  bool exited_ = false;
};

std::string Key(int64_t key, char32_t rune, int64_t mods) {
  return "key " + std::to_string(key) + " " + std::to_string(rune) + " " + std::to_string(mods);
}

TEST(NcursesTerminal, DecodesKeysFromARealTerminal) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");
  const struct {
    const char* what;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"letter", "a", Key(KeyRune, U'a', 0)},
      {"UTF-8", "\xc3\xa9", Key(KeyRune, U'\u00e9', 0)},
      {"Enter", "\r", Key(KeyEnter, 13, 0)},
      {"Ctrl-J", "\n", Key(KeyCtrlJ, 10, ModCtrl)},
      {"Ctrl-C", "\x03", Key(KeyCtrlC, 3, ModCtrl)},
      {"Ctrl-Z", "\x1a", Key(KeyCtrlZ, 26, ModCtrl)},
      {"Ctrl-S", "\x13", Key(KeyCtrlS, 19, ModCtrl)},
      {"Tab", "\t", Key(KeyTab, 9, 0)},
      {"Backspace (kbs ^?)", "\x7f", Key(KeyBackspace2, 127, 0)},
      {"Ctrl-H", "\x08", Key(KeyBackspace, 8, 0)},
      {"Up", "\x1bOA", Key(KeyUp, 0, 0)},
      {"Ctrl-Up", "\x1b[1;5A", Key(KeyUp, 0, ModCtrl)},
      {"Alt-Right", "\x1b[1;3C", Key(KeyRight, 0, ModAlt)},
      {"Home", "\x1bOH", Key(KeyHome, 0, 0)},
      {"PgUp", "\x1b[5~", Key(KeyPgUp, 0, 0)},
      {"Delete", "\x1b[3~", Key(KeyDelete, 0, 0)},
      {"Backtab", "\x1b[Z", Key(KeyBacktab, 0, 0)},
      {"F1", "\x1bOP", Key(KeyF1, 0, 0)},
      {"F12", "\x1b[24~", Key(KeyF12, 0, 0)},
      {"Alt-x", "\x1bx", Key(KeyRune, U'x', ModAlt)},
      {"Alt-Space", "\x1b ", Key(KeyRune, U' ', ModAlt)},
      {"Esc", "\x1b", Key(KeyEsc, 27, 0)},
  };
  for (const auto& tc : cases) {
    probe.Type(tc.bytes);
    EXPECT_EQ(probe.NextNonTick(), tc.want) << tc.what;
  }
}

TEST(NcursesTerminal, ResizeSignalsAndFinish) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");

  probe.SetSize(100, 30);
  EXPECT_EQ(probe.NextNonTick(), "resize 100 30");

  kill(probe.Pid(), SIGTERM);
  EXPECT_EQ(probe.NextNonTick(), "signal 15");
  kill(probe.Pid(), SIGHUP);
  EXPECT_EQ(probe.NextNonTick(), "signal 1");

  // A full queue refuses posts; the ten queued events are all delivered.
  probe.Type("!");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'!', 0));
  EXPECT_EQ(probe.Next(), "posted 10 failed 2");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(probe.Next(), "tick") << i;

  // A post from another thread wakes the sleeping poller.
  probe.Type("@");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'@', 0));
  EXPECT_EQ(probe.Next(), "other");

  // Ctrl-C typed during a long operation is seen, and neither it nor the keys
  // around it are lost.
  probe.Type("#");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'#', 0));
  EXPECT_EQ(probe.Next(), "waiting");
  probe.Type("ab\x03z");
  EXPECT_EQ(probe.Next(), "interrupt");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'a', 0));
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'b', 0));
  EXPECT_EQ(probe.Next(), Key(KeyCtrlC, 3, ModCtrl));
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'z', 0));

  probe.Type("$");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'$', 0));
  EXPECT_EQ(probe.Next(), "nothing after fini");
  EXPECT_EQ(probe.Next(), "no post after fini");
  EXPECT_EQ(probe.Wait(), 0);
}

TEST(NcursesTerminal, KeysTypedWhileTheQueueIsFullAreKept) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");
  // '!' fills the queue and keeps the probe busy; the 30 keys typed meanwhile
  // must all arrive after the queued events, in order.
  probe.Type("!");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'!', 0));
  EXPECT_EQ(probe.Next(), "posted 10 failed 2");
  std::string typed;
  for (int i = 0; i < 30; ++i) typed += static_cast<char>('A' + (i % 26));
  probe.Type(typed);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(probe.Next(), "tick") << i;
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(probe.Next(), Key(KeyRune, static_cast<char32_t>('A' + (i % 26)), 0)) << i;
  }
}

// Floods of escape sequences the terminal description does not know used to turn into
// tens of thousands of keys (seconds of work, Ctrl-C queued behind them). They are dropped
// as they are read, and a Ctrl-C typed after them arrives at once with nothing before it.
TEST(NcursesTerminal, FloodOfUnknownSequencesIsDroppedAndCtrlCGetsThrough) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");
  std::string longOnes;
  for (int i = 0; i < 300; ++i) longOnes += "\x1b[" + std::string(300, '1' + (i % 9)) + "~";
  std::string mixed;
  for (int i = 0; i < 5000; ++i) {
    switch (i % 4) {
      case 0: mixed += "\x1b[" + std::to_string(1000 + i) + "~"; break;
      case 1: mixed += "\x1b[?" + std::to_string(i) + ";" + std::to_string(i % 7) + "u"; break;
      case 2: mixed += "\x1b]" + std::to_string(i) + ";some title text\x07"; break;
      default: mixed += "\x1b[" + std::to_string(200 + i) + ";" + std::to_string(i) + " q"; break;
    }
  }
  for (const std::string* flood : {&longOnes, &mixed}) {
    const auto start = std::chrono::steady_clock::now();
    probe.Type(*flood);
    probe.Type("\x03");
    // Any key made from the flood would come out before the Ctrl-C. The bound leaves a
    // loaded machine room; the old behaviour queued tens of thousands of keys.
    EXPECT_EQ(probe.NextNonTick(10s), Key(KeyCtrlC, 3, ModCtrl))
        << "nothing but the Ctrl-C comes out of " << flood->size() << " bytes";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  probe.Type("a");
  EXPECT_EQ(probe.NextNonTick(), Key(KeyRune, U'a', 0));
}

TEST(NcursesTerminal, SequenceSplitRightAfterItsIntroducerIsStillDropped) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");
  // The rest of each sequence comes in a later read, a few milliseconds after Esc and its
  // introducer; none of it may come out as Alt+] or as typed characters.
  for (const char* head : {"\x1b]", "\x1b["}) {
    probe.Type(head);
    std::this_thread::sleep_for(5ms);
    probe.Type(std::string(head)[1] == ']' ? "0;title\x07" : "1234~");
  }
  probe.Type("a");
  EXPECT_EQ(probe.NextNonTick(), Key(KeyRune, U'a', 0));
}

TEST(NcursesTerminal, SecondSignalWhileTheFirstIsUnhandledExitsAtOnce) {
  PtyProbe probe;
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.Next(), "ready 80 24");
  EXPECT_EQ(probe.Modes().c_lflag & ICANON, 0u) << "raw mode while running";
  // The probe is busy and neither polls nor looks at its input.
  probe.Type("%");
  EXPECT_EQ(probe.Next(), Key(KeyRune, U'%', 0));
  EXPECT_EQ(probe.Next(), "busy");
  kill(probe.Pid(), SIGTERM);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(probe.Wait(100ms), -1) << "the first request waits for the program";
  kill(probe.Pid(), SIGTERM);
  // Long before the probe is idle again; the bound leaves a loaded machine room.
  EXPECT_EQ(probe.Wait(5s), 128 + SIGTERM);
  EXPECT_NE(probe.Modes().c_lflag & ICANON, 0u) << "the shell's modes are back";
  EXPECT_NE(probe.Modes().c_lflag & ECHO, 0u);
}

// A crash ends the program by its signal, as without the terminal, after the shell's modes
// and the normal screen are back.
TEST(NcursesTerminal, FatalSignalRestoresTheTerminalThenEndsTheProgram) {
  const struct {
    char command;
    int signo;
  } cases[] = {{'(', SIGSEGV}, {')', SIGBUS}, {'*', SIGFPE}, {'+', SIGILL},
               {'-', SIGABRT}, {'=', SIGSEGV}, {'&', SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.command) + " " + strsignal(c.signo));
    PtyProbe probe;
    ASSERT_TRUE(probe.Started());
    ASSERT_EQ(probe.Next(), "ready 80 24");
    ASSERT_EQ(probe.Modes().c_lflag & (ICANON | ECHO), 0u) << "raw mode while running";
    probe.Type(std::string(1, c.command));
    const int status = probe.Wait(20s);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer may keep SIGSEGV, SIGBUS and SIGFPE for its own report (exit 1).
    if (status != 128 + c.signo && c.signo != SIGABRT && c.signo != SIGILL) continue;
#endif
    EXPECT_EQ(status, 128 + c.signo);
    EXPECT_EQ(probe.Modes().c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
        << "the shell's modes are back";
  }
}

}  // namespace
}  // namespace kelpo

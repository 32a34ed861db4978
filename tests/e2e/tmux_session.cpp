// TmuxSession: tmux driven through its command line, one server per session.
#include "e2e/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Runs commands inside private tmux servers and reads back what they draw, spawning the tmux
// client once per operation. Launch writes a wrapper script into a temporary folder and starts it
// in a detached session; the wrapper leaves pid, stty and status files there, and the methods
// about the process learn its state by reading them. Screen content comes from capture-pane, as
// plain text or, through ParseStyledCapture, as cells with colours and attributes. Sending keys or
// resizing does not wait for the program to react, so callers follow it with one of the waiting
// methods. The destructor stops the server before it removes the folder.
extern char** environ;

namespace kelpo::e2e {

namespace {

// `status` is the exit code, or 128 plus the signal number when a signal ended the process: exit 3
// gives 3, SIGKILL (9) gives 137.
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs argv (searched in PATH) to completion, collecting its output.
Result<ProcessResult> RunProcess(const std::vector<std::string>& argv) {
  int outPipe[2];
  int errPipe[2];
  // With O_CLOEXEC the child keeps just the copies made by dup2 on stdout and stderr. A write end
  // leaked into another process would hold back the end-of-file that the read loop waits for.
  if (pipe2(outPipe, O_CLOEXEC) != 0) return Fail(std::string("pipe: ") + std::strerror(errno));
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return Fail(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go before reading starts; while they are open, the pipes never
  // report end-of-file and the loop below would not finish.
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return Fail("cannot run " + argv[0] + ": " + std::strerror(rc));
  }

  ProcessResult res;
  // Both pipes are polled together: reading one to its end first could deadlock with a child
  // blocked on the other, full one.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also leads to read(), which then returns 0 and closes the pipe.
      // Setting fd to -1 makes poll skip that entry from then on.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? res.out : res.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return res;
}

// A file that cannot be opened reads as empty, which Pid and ExitStatus take as "not written yet".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The pid separates test processes running side by side, the counter the sessions within one:
// process 4242 gets kelpo-e2e-4242-0, then kelpo-e2e-4242-1.
std::string UniqueSocketName() {
  static std::atomic<int> counter{0};
  return "kelpo-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// Decodes the character at text[i] into one cell and leaves i on its last byte, so the caller's
// ++i reaches the next one. The bytes E2 94 8C give 0x2, then 0x94, then 0x250C, a frame corner. A
// sequence cut short ends at the first byte that is not a continuation byte, and that byte is
// decoded on its own.
void AppendUtf8Decoded(std::vector<StyledCell>& row, std::string_view text, size_t& i,
                       const StyledCell& style) {
  const auto b = static_cast<unsigned char>(text[i]);
  char32_t c = b;
  size_t extra = 0;
  if (b >= 0xF0) {
    c = b & 0x07;
    extra = 3;
  } else if (b >= 0xE0) {
    c = b & 0x0F;
    extra = 2;
  } else if (b >= 0xC0) {
    c = b & 0x1F;
    extra = 1;
  }
  for (size_t k = 0; k < extra && i + 1 < text.size(); ++k) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) break;
    c = (c << 6) | (next & 0x3F);
    ++i;
  }
  StyledCell cell = style;
  cell.ch = c;
  row.push_back(cell);
}

// Updates the running style in place, so attributes add up until a code clears them. No parameters
// at all (ESC[m) means a full reset, like code 0; codes not handled here leave the style alone.
void ApplySgr(StyledCell& st, const std::vector<int>& params) {
  if (params.empty()) {
    st = StyledCell{};
    return;
  }
  for (size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    // Reads the operands of 38 and 48 and moves i past them, or the 1 in 38;5;1 would also switch
    // on bold. A palette index is stored as it is; an RGB colour gets bit 24 set, so it cannot
    // equal an index or the default -1: 2;255;128;0 becomes 0x1FF8000.
    auto extended = [&](int& target) {
      if (i + 2 < params.size() && params[i + 1] == 5) {
        target = params[i + 2];
        i += 2;
      } else if (i + 4 < params.size() && params[i + 1] == 2) {
        target = 0x1000000 | (params[i + 2] << 16) | (params[i + 3] << 8) | params[i + 4];
        i += 4;
      }
    };
    if (p == 0) {
      st = StyledCell{};
    } else if (p == 1) {
      st.bold = true;
    } else if (p == 2) {
      st.dim = true;
    } else if (p == 3) {
      st.italic = true;
    } else if (p == 4) {
      st.underline = true;
    } else if (p == 5) {
      st.blink = true;
    } else if (p == 7) {
      st.reverse = true;
    } else if (p == 22) {
      // Code 22 is the shared "normal intensity" code, so it ends bold and dim together.
      st.bold = st.dim = false;
    } else if (p == 23) {
      st.italic = false;
    } else if (p == 24) {
      st.underline = false;
    } else if (p == 25) {
      st.blink = false;
    } else if (p == 27) {
      st.reverse = false;
    } else if (p >= 30 && p <= 37) {
      st.fg = p - 30;
    } else if (p == 38) {
      extended(st.fg);
    } else if (p == 39) {
      st.fg = -1;
    } else if (p >= 40 && p <= 47) {
      st.bg = p - 40;
    } else if (p == 48) {
      extended(st.bg);
    } else if (p == 49) {
      st.bg = -1;
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight normal ones: 93 becomes 11, the yellow the tests look
      // for in the listing's title.
      st.fg = p - 90 + 8;
    } else if (p >= 100 && p <= 107) {
      st.bg = p - 100 + 8;
    }
  }
}

}  // namespace

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'. Empty input gives '', which still counts
// as an argument.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

// The style lives outside the rows, so colours set on one row carry on into the next until an
// escape changes them.
std::vector<std::vector<StyledCell>> ParseStyledCapture(std::string_view text) {
  std::vector<std::vector<StyledCell>> rows(1);
  StyledCell style;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      rows.emplace_back();
      continue;
    }
    if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params;
      int value = 0;
      bool have = false;
      while (j < text.size() &&
             ((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == ':')) {
        if (text[j] == ';' || text[j] == ':') {
          // An omitted parameter counts as 0: ESC[;1m gives {0, 1}, a reset followed by bold.
          params.push_back(have ? value : 0);
          value = 0;
          have = false;
        } else {
          value = value * 10 + (text[j] - '0');
          have = true;
        }
        ++j;
      }
      if (have) params.push_back(value);
      // Sequences with another final byte are consumed without effect. i stops on the final byte,
      // and the loop's ++i steps over it.
      if (j < text.size() && text[j] == 'm') ApplySgr(style, params);
      i = j;
      continue;
    }
    if (c == '\x1b') {
      // Other escapes (character set selection) are skipped with their final byte.
      if (i + 1 < text.size()) ++i;
      if ((text[i] == '(' || text[i] == ')') && i + 1 < text.size()) ++i;
      continue;
    }
    AppendUtf8Decoded(rows.back(), text, i, style);
  }
  // The newline that ends the last row has opened an extra empty one; "a\n" is one row, not two.
  if (rows.size() > 1 && rows.back().empty()) rows.pop_back();
  return rows;
}

bool TmuxSession::Available() {
  auto res = RunProcess({"tmux", "-V"});
  return res && res->status == 0;
}

Result<std::unique_ptr<TmuxSession>> TmuxSession::Start(const std::vector<std::string>& argv,
                                                        const TmuxOptions& options) {
  if (argv.empty()) return Fail("no command to start");
  // exec makes the program replace the shell, so the pid recorded by the wrapper is the program's
  // own and signals reach it directly.
  std::string line = "exec";
  for (const auto& a : argv) line += " " + ShellQuote(a);
  return Launch(line, options);
}

Result<std::unique_ptr<TmuxSession>> TmuxSession::StartShell(const std::string& command,
                                                             const TmuxOptions& options) {
  return Launch("exec /bin/sh -c " + ShellQuote(command), options);
}

Result<std::unique_ptr<TmuxSession>> TmuxSession::Launch(const std::string& commandLine,
                                                         const TmuxOptions& options) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kelpo-tmux-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return Fail(std::string("mkdtemp: ") + std::strerror(errno));
  // From here on the session cleans up the folder, on the error return below too. mkdtemp has
  // already put the real name into tmpl.
  std::unique_ptr<TmuxSession> session(new TmuxSession(UniqueSocketName(), tmpl));
  const std::string& dir = session->dir_;

  {
    std::ofstream conf(dir + "/tmux.conf");
    // Without the status line the pane has the full requested height, which the row counts in the
    // tests rely on. A zero escape-time makes tmux pass on Esc at once instead of waiting for a
    // longer key sequence.
    conf << "set -g status off\n"
         << "set -g default-terminal " << ShellQuote(options.term) << "\n"
         << "set -g history-limit 1000\n"
         << "set -g escape-time 0\n";
  }

  // The wrapper records the command's pid (the inner shell exec's the command),
  // then its exit status, and keeps the pane open so the screen stays readable.
  std::ostringstream script;
  script << "#!/bin/sh\n";
  // Order matters: a name both unset and listed in env ends up set, and options.term overrides a
  // TERM given in env.
  for (const auto& name : options.unsetEnv) script << "unset " << name << "\n";
  for (const auto& [name, value] : options.env) {
    script << "export " << name << "=" << ShellQuote(value) << "\n";
  }
  script << "export TERM=" << ShellQuote(options.term) << "\n";
  script << "unset TMUX TMUX_PANE\n";
  if (!options.workdir.empty()) script << "cd " << ShellQuote(options.workdir) << " || exit 1\n";
  // The word after the -c string becomes $0, so the pid file's path needs no second level of
  // quoting inside the command. $$ stays valid for the command because the command line starts
  // with exec.
  script << "/bin/sh -c " << ShellQuote("echo $$ > \"$0\"; " + commandLine) << " "
         << ShellQuote(dir + "/pid");
  // The redirections apply to the inner shell alone; the wrapper keeps the pane as its stdin,
  // which stty needs to report the terminal's modes.
  if (!options.stdinFile.empty()) script << " < " << ShellQuote(options.stdinFile);
  if (options.captureStderr) script << " 2> " << ShellQuote(dir + "/stderr");
  script << "\n";
  // rc is saved first because stty overwrites $?. The status file comes last and is renamed into
  // place, so once it exists it is whole and the stty file is finished.
  script << "rc=$?\nstty -a > " << ShellQuote(dir + "/stty") << " 2>&1\n";
  script << "echo $rc > " << ShellQuote(dir + "/status.tmp") << " && mv "
         << ShellQuote(dir + "/status.tmp") << " " << ShellQuote(dir + "/status") << "\n";
  script << "exec sleep 100000\n";
  {
    std::ofstream out(dir + "/run.sh");
    out << script.str();
  }

  auto started = session->Tmux({"-f", dir + "/tmux.conf", "new-session", "-d", "-s", "kelpo", "-x",
                                std::to_string(options.width), "-y", std::to_string(options.height),
                                "/bin/sh " + dir + "/run.sh"});
  if (!started) return std::unexpected(started.error());
  return session;
}

TmuxSession::~TmuxSession() {
  (void)Tmux({"kill-server"});
  // tmux may leave its socket file behind.
  const char* tmpdir = std::getenv("TMUX_TMPDIR");
  // Follows tmux's own rule for socket paths, for example /tmp/tmux-1000/kelpo-e2e-4242-0; an
  // empty TMUX_TMPDIR counts as unset.
  const std::string socketPath = std::string(tmpdir != nullptr && *tmpdir ? tmpdir : "/tmp") +
                                 "/tmux-" + std::to_string(getuid()) + "/" + socket_;
  unlink(socketPath.c_str());
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Result<std::string> TmuxSession::Tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"tmux", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto res = RunProcess(argv);
  if (!res) return std::unexpected(res.error());
  if (res->status != 0) {
    std::string what = "tmux";
    for (const auto& a : args) what += " " + a;
    return Fail(what + " failed (" + std::to_string(res->status) + "): " + res->err);
  }
  return res->out;
}

Result<void> TmuxSession::SendText(std::string_view text) {
  // tmux takes an argument ending in ';' as a command separator, so trailing
  // semicolons go as hex key values.
  size_t semis = 0;
  while (semis < text.size() && text[text.size() - 1 - semis] == ';') ++semis;
  // "a;;" is split into the body "a" and two 3b key values. With -l the body is typed literally,
  // so "Enter" arrives as five letters, and -- lets it begin with a dash. Empty text sends nothing
  // and succeeds.
  const std::string_view body = text.substr(0, text.size() - semis);
  if (!body.empty()) {
    auto r = Tmux({"send-keys", "-t", "kelpo", "-l", "--", std::string(body)});
    if (!r) return std::unexpected(r.error());
  }
  if (semis > 0) {
    std::vector<std::string> args{"send-keys", "-t", "kelpo", "-H"};
    args.insert(args.end(), semis, "3b");
    auto r = Tmux(args);
    if (!r) return std::unexpected(r.error());
  }
  return Ok();
}

Result<void> TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "kelpo"};
  args.insert(args.end(), keys.begin(), keys.end());
  auto r = Tmux(args);
  if (!r) return std::unexpected(r.error());
  return Ok();
}

// Blank rows at the bottom are cut off; use Rows when the height counts. A failed capture comes
// back as text, so it shows up in test messages.
std::string TmuxSession::Capture() const {
  auto out = Tmux({"capture-pane", "-p", "-t", "kelpo"});
  if (!out) return "<capture failed: " + out.error().message + ">";
  std::string text = *out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> TmuxSession::Rows() const {
  std::vector<std::string> rows;
  auto out = Tmux({"capture-pane", "-p", "-t", "kelpo"});
  if (!out) return rows;
  std::istringstream in(*out);
  std::string line;
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

std::string TmuxSession::CaptureStyled() const {
  // -e adds the style escapes and -N keeps trailing spaces, so blank cells at the end of a row
  // keep their style. On failure the result is empty, which Cells turns into a single empty row.
  auto out = Tmux({"capture-pane", "-p", "-e", "-N", "-t", "kelpo"});
  return out ? *out : std::string();
}

std::vector<std::vector<StyledCell>> TmuxSession::Cells() const {
  return ParseStyledCapture(CaptureStyled());
}

bool TmuxSession::WaitFor(const std::function<bool(const std::string&)>& pred,
                          std::chrono::milliseconds timeout) const {
  // A capture can catch the command's output half written: the condition counts once two
  // captures in a row show the same screen and it holds for that screen.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::optional<std::string> held;
  for (;;) {
    std::string screen = Capture();
    // Success takes at least two captures. If A satisfies the condition but B follows, A is
    // dropped and B is tested afresh; a second B then returns true.
    if (held && screen == *held) return true;
    held.reset();
    if (pred(screen)) held = std::move(screen);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(30ms);
  }
}

bool TmuxSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const std::string& screen) { return screen.find(text) != std::string::npos; },
                 timeout);
}

Result<void> TmuxSession::WriteToTerminal(std::string_view bytes) const {
  auto tty = Tmux({"display-message", "-p", "-t", "kelpo", "#{pane_tty}"});
  if (!tty) return std::unexpected(tty.error());
  std::string path = *tty;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  // Bytes written to the pane's tty reach tmux like program output, without the program knowing.
  // O_NOCTTY keeps this terminal from becoming the test's controlling one.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) return Fail("write " + path + " failed");
  return Ok();
}

Result<void> TmuxSession::Resize(int width, int height) {
  auto r = Tmux(
      {"resize-window", "-t", "kelpo", "-x", std::to_string(width), "-y", std::to_string(height)});
  if (!r) return std::unexpected(r.error());
  return Ok();
}

std::optional<pid_t> TmuxSession::Pid() const {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    const std::string text = ReadFile(dir_ + "/pid");
    // The newline is written last, so its presence shows that the number is complete and not, say,
    // 12 of 1234.
    if (!text.empty() && text.back() == '\n') {
      const long pid = std::strtol(text.c_str(), nullptr, 10);
      if (pid > 0) return static_cast<pid_t>(pid);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

Result<void> TmuxSession::Signal(int signo) const {
  const auto pid = Pid();
  if (!pid) return Fail("the command has not started");
  // Once the command has ended, its pid may belong to another process, so no signal is sent.
  if (ExitStatus()) return Fail("the command has ended");
  if (kill(*pid, signo) != 0) return Fail(std::string("kill: ") + std::strerror(errno));
  return Ok();
}

std::optional<int> TmuxSession::ExitStatus() const {
  const std::string text = ReadFile(dir_ + "/status");
  if (text.empty()) return std::nullopt;
  return std::atoi(text.c_str());
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The status is looked at before the deadline, so even a zero timeout checks once.
    if (auto status = ExitStatus()) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string TmuxSession::Stderr() const { return ReadFile(dir_ + "/stderr"); }

// Complete as soon as ExitStatus has a value; before that it may be empty or partial.
std::string TmuxSession::TtyModesAfterExit() const { return ReadFile(dir_ + "/stty"); }

}  // namespace kelpo::e2e

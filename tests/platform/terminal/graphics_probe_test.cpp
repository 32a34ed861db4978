// Asking the terminal for its pictures, on a pseudo-terminal whose other side answers as a
// terminal would (or not at all): the query's bytes, the answers read up to DA1's, the
// terminal's modes given back, and no wait past the deadline.
#include "platform/terminal/graphics_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace kelpo {
namespace {

using namespace std::chrono_literals;

TEST(GraphicsProbe, AnswersAreRead) {
  const struct {
    std::string reply;
    std::optional<GraphicsForm> want;
  } cases[] = {
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", GraphicsForm::Kitty},
      {"\x1b[?62;4;22c", GraphicsForm::Sixel},
      {"\x1b[?4c", GraphicsForm::Sixel},
      {"\x1b[?62;22;44c", std::nullopt},   // 44 is not 4
      {"\x1b[?1;2c", std::nullopt},
      {"\x1b_Gi=31;ENOENT:x\x1b\\\x1b[?62c", std::nullopt},
      {"", std::nullopt},
      {"\x1b[?62;4", std::nullopt},        // cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadGraphicsAnswers(c.reply), c.want) << c.reply.substr(1);
  }
}

// Keys typed before or while the terminal answered are what is left once the answers are
// taken out.
TEST(GraphicsProbe, KeysReadWithTheAnswersAreKept) {
  const struct {
    std::string reply;
    std::string typed;
  } cases[] = {
      {"", ""},
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", ""},
      {":opencar x\r\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", ":opencar x\r"},
      {"ab\x1b[?62;4c", "ab"},
      {"\x1b[Aj\x1b_Gi=31;ENOENT:x\x1b\\k\x1b[?1;2cq", "\x1b[Ajkq"},
      {"a\x1b_Gi=31;OK", "a"},                 // an answer cut off by the deadline
      {"\x1b[?62;4", ""},                      // the same for DA1's
      {"\x1b[?25hx\x1b[?1c", "\x1b[?25hx"},   // not DA1's answer: kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithoutGraphicsAnswers(c.reply), c.typed) << c.reply;
  }
}

// The terminal's side: reads the query and answers `reply` (nothing when empty).
struct Pty {
  int master = -1, slave = -1;
  Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    close(master);
    close(slave);
  }
  std::string ReadQuery() {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (got.size() < kGraphicsQuery.size() && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST(GraphicsProbe, TheTerminalIsAskedAndItsModesComeBack) {
  for (const std::string& reply : {std::string("\x1b_Gi=31;OK\x1b\\\x1b[?62;22c"), std::string("\x1b[?62;4c")}) {
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    std::string query;
    std::thread terminal([&] {
      query = pty.ReadQuery();
      // In two pieces, as a slow line delivers it.
      (void)!write(pty.master, reply.data(), 3);
      std::this_thread::sleep_for(10ms);
      (void)!write(pty.master, reply.data() + 3, reply.size() - 3);
    });
    // A generous deadline: the answer ends the wait, not the deadline.
    const auto start = std::chrono::steady_clock::now();
    const auto form = ProbeGraphics(pty.slave, 10s);
    terminal.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s);
    EXPECT_EQ(query, kGraphicsQuery);
    EXPECT_EQ(form, reply.find("OK") != std::string::npos ? GraphicsForm::Kitty : GraphicsForm::Sixel);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

// Keys typed before the program asked (Enter among them, which the terminal's modes have
// turned into a newline) come back as typed, the answers taken out.
TEST(GraphicsProbe, KeysTypedAheadAreHandedBack) {
  Pty pty;
  const std::string typed = ":opencar demo.car\r";
  ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::thread terminal([&] {
    (void)pty.ReadQuery();
    const std::string da1 = "\x1b[?62;4c";
    (void)!write(pty.master, da1.data(), da1.size());
  });
  std::string typedAhead;
  const auto form = ProbeGraphics(pty.slave, 10s, &typedAhead);
  terminal.join();
  EXPECT_EQ(form, GraphicsForm::Sixel);
  EXPECT_EQ(typedAhead, typed);
}

TEST(GraphicsProbe, ASilentTerminalCostsTheDeadlineAndNoTerminalNothing) {
  Pty pty;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ProbeGraphics(pty.slave, 200ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  EXPECT_EQ(pty.ReadQuery(), kGraphicsQuery);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(ProbeGraphics(fds[0], 10s), std::nullopt);  // not a terminal: at once
  close(fds[0]);
  close(fds[1]);
}

TEST(GraphicsProbe, OnlyAnUnnamedTerminalIsAskedAndOnlyOutsideAMultiplexer) {
  auto env = [](std::map<std::string, std::string> vars) -> EnvLookup {
    return [vars = std::move(vars)](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };
  EXPECT_FALSE(EnvironmentDecidesGraphics(env({{"TERM", "xterm-256color"}})));
  EXPECT_TRUE(EnvironmentDecidesGraphics(env({{"TERM", "xterm-kitty"}})));
  EXPECT_TRUE(EnvironmentDecidesGraphics(env({{"TERM", "tmux-256color"}, {"TMUX", "/tmp/t,1,0"}})));
  EXPECT_TRUE(EnvironmentDecidesGraphics(env({{"TERM", "xterm-256color"}, {"TMUX", "/tmp/t,1,0"}})));
  EXPECT_TRUE(EnvironmentDecidesGraphics(env({{"TERM", "screen"}})));
  // The answer counts for `auto` on such a terminal only.
  const auto plain = env({{"TERM", "xterm-256color"}});
  EXPECT_EQ(ChooseGraphicsForm(std::nullopt, false, plain, GraphicsForm::Sixel), GraphicsForm::Sixel);
  EXPECT_EQ(ChooseGraphicsForm(std::nullopt, false, plain, std::nullopt), GraphicsForm::Symbols);
  EXPECT_EQ(ChooseGraphicsForm(GraphicsForm::Symbols, false, plain, GraphicsForm::Sixel), GraphicsForm::Symbols);
  EXPECT_EQ(ChooseGraphicsForm(std::nullopt, true, plain, GraphicsForm::Sixel), GraphicsForm::Symbols);
  EXPECT_EQ(ChooseGraphicsForm(std::nullopt, false, env({{"TERM", "xterm"}, {"TMUX", "x"}}), GraphicsForm::Kitty),
            GraphicsForm::Symbols);
}

}  // namespace
}  // namespace kelpo

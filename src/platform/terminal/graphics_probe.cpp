// The graphics probe: raw mode, the query, the answers up to DA1's.
#include "platform/terminal/graphics_probe.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace kelpo {

std::optional<GraphicsForm> ReadGraphicsAnswers(std::string_view reply) {
  if (reply.find("\x1b_Gi=31;OK") != std::string_view::npos) return GraphicsForm::Kitty;
  // DA1: ESC [ ? p1 ; p2 ; ... c
  const size_t start = reply.find("\x1b[?");
  if (start == std::string_view::npos) return std::nullopt;
  const size_t end = reply.find('c', start);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view params = reply.substr(start + 3, end - start - 3);
  while (!params.empty()) {
    const size_t semi = params.find(';');
    if (params.substr(0, semi) == "4") return GraphicsForm::Sixel;
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

std::string WithoutGraphicsAnswers(std::string_view reply) {
  std::string rest(reply);
  // kitty's: ESC _ G ... ESC \ (an answer cut off by the deadline: to the end).
  if (const size_t start = rest.find("\x1b_G"); start != std::string::npos) {
    const size_t end = rest.find("\x1b\\", start);
    rest.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
  }
  // DA1's: ESC [ ? digits and semicolons c (cut off: to the end).
  for (size_t start = rest.find("\x1b[?"); start != std::string::npos; start = rest.find("\x1b[?", start + 1)) {
    size_t end = start + 3;
    while (end < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[end])) || rest[end] == ';')) ++end;
    if (end == rest.size() || rest[end] == 'c') {
      rest.erase(start, end + 1 - start);
      break;
    }
  }
  return rest;
}

std::optional<GraphicsForm> ProbeGraphics(int fd, std::chrono::milliseconds deadline,
                                          std::string* typedAhead) {
  termios before{};
  if (!isatty(fd) || tcgetattr(fd, &before) != 0) return std::nullopt;
  termios raw = before;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return std::nullopt;
  std::string reply;
  if (write(fd, kGraphicsQuery.data(), kGraphicsQuery.size()) == static_cast<ssize_t>(kGraphicsQuery.size())) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The answers are short: a few hundred bytes at most are read.
    while (reply.size() < 1024) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
      const size_t da = reply.find("\x1b[?");
      if (da != std::string::npos && reply.find('c', da) != std::string::npos) break;
    }
  }
  (void)tcsetattr(fd, TCSANOW, &before);
  if (typedAhead) {
    *typedAhead = WithoutGraphicsAnswers(reply);
    // The terminal's modes (before the program and during the wait) turn Enter's carriage
    // return into a newline, which the program would read as Ctrl-J.
    std::replace(typedAhead->begin(), typedAhead->end(), '\n', '\r');
  }
  return ReadGraphicsAnswers(reply);
}

bool EnvironmentDecidesGraphics(const EnvLookup& env) {
  if (DetectGraphicsForm(env) != GraphicsForm::Symbols) return true;
  // Symbols for a multiplexer is a decision; symbols for an unknown terminal is not.
  const char* tmux = env ? env("TMUX") : nullptr;
  const char* term = env ? env("TERM") : nullptr;
  const char* program = env ? env("TERM_PROGRAM") : nullptr;
  const std::string_view t = term ? term : "";
  return (tmux && *tmux) || t.starts_with("tmux") || t.starts_with("screen") ||
         (program && std::string_view(program) == "tmux") || t == "dumb" || t == "linux" || t.empty();
}

}  // namespace kelpo

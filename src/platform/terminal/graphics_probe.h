// Asking the terminal which pictures it draws, before the screen is taken over: a kitty
// graphics query (a 1x1 picture that is only checked, never shown) and the primary device
// attributes (DA1, whose parameter 4 means sixel), read back within a deadline. Every
// terminal answers DA1, so the wait ends with its answer; one that answers nothing costs
// the deadline. A late answer reaches the program as input, which the key decoder drops.
// Keys typed before the answers came (typed ahead while the program started, too) are read
// with them and handed back, so that the program still gets them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/graphics_form.h"

namespace kelpo {

// The bytes sent.
inline constexpr std::string_view kGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

// What the answers in `reply` say: Kitty for kitty's "OK" to the query, Sixel for a DA1
// answer with parameter 4, nothing otherwise.
std::optional<GraphicsForm> ReadGraphicsAnswers(std::string_view reply);

// `reply` without the terminal's answers to the query (kitty's, up to its string
// terminator, and DA1's): the keys typed meanwhile, as their bytes.
std::string WithoutGraphicsAnswers(std::string_view reply);

// Sends the query to the terminal `fd` (put in raw mode meanwhile, its modes restored) and
// reads the answers until DA1's or `deadline`. Nothing when `fd` is no terminal.
// `typedAhead`, when given, receives the other bytes read (WithoutGraphicsAnswers).
std::optional<GraphicsForm> ProbeGraphics(int fd, std::chrono::milliseconds deadline,
                                          std::string* typedAhead = nullptr);

// Whether the environment settles the form without asking (a multiplexer, or a terminal
// DetectGraphicsForm knows).
bool EnvironmentDecidesGraphics(const EnvLookup& env);

}  // namespace kelpo

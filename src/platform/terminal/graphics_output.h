// Sending a picture's control sequence to the terminal at a cell, and taking pictures away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

// No picture's sequence is longer than this.
inline constexpr size_t kMaxGraphicsBytes = size_t{16} << 20;

// The size of one cell in pixels as the tty `fd` reports it (TIOCGWINSZ), or 10 x 20 when it
// reports none.
std::pair<int, int> CellPixelSize(int fd);

// `sequence` wrapped to be drawn with its top left corner at cell (x, y): the cursor saved,
// moved there, the sequence, the cursor restored. Error: "picture too large to send: <n>
// bytes, at most <m>".
Result<std::string> PlacedPicture(int64_t x, int64_t y, std::string_view sequence);

// Deletes every picture kitty's graphics protocol placed (other terminals ignore it).
inline constexpr std::string_view kKittyDeleteAll = "\x1b_Ga=d,d=A\x1b\\";

// Sends `sequence` to `terminal` at (x, y) (PlacedPicture).
Result<void> SendPicture(Terminal& terminal, int64_t x, int64_t y, std::string_view sequence);

}  // namespace kelpo

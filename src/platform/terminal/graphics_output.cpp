// Graphics output: cell pixel size from the tty, and placing a picture's sequence.
#include "platform/terminal/graphics_output.h"

#include <sys/ioctl.h>

namespace kelpo {

// Measures a terminal cell in pixels and wraps a picture's sequence in cursor moves before writing
// it raw to the terminal; an oversized sequence fails before anything is written.
std::pair<int, int> CellPixelSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0 &&
      ws.ws_ypixel > 0) {
    // Division rounds down: 805 pixels over 80 columns gives 10. Fewer pixels than columns gives
    // 0, which falls back to 10 x 20.
    const int w = ws.ws_xpixel / ws.ws_col, h = ws.ws_ypixel / ws.ws_row;
    if (w > 0 && h > 0 && w <= 256 && h <= 512) return {w, h};
  }
  return {10, 20};
}

Result<std::string> PlacedPicture(int64_t x, int64_t y, std::string_view sequence) {
  if (sequence.size() > kMaxGraphicsBytes) {
    return Fail(ErrorKind::CheckFailed, "picture too large to send: " + std::to_string(sequence.size()) +
                                            " bytes, at most " + std::to_string(kMaxGraphicsBytes));
  }
  // Cells count from 0, the terminal from 1 with the row first: x 4, y 2 gives "3;5H". The split
  // literal keeps 7 out of the hex escape.
  std::string out = "\x1b" "7\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
  out += sequence;
  out += "\x1b" "8";
  return out;
}

Result<void> SendPicture(Terminal& terminal, int64_t x, int64_t y, std::string_view sequence) {
  auto placed = PlacedPicture(x, y, sequence);
  if (!placed) return std::unexpected(placed.error());
  terminal.WriteRaw(*placed);
  return {};
}

}  // namespace kelpo

// Colour mapping by nearest RGB distance over the xterm palette.
#include "platform/terminal/color_map.h"

#include <algorithm>
#include <array>
#include <limits>

namespace kelpo {

namespace {

// From this many colours on, CursesColor hands RGB values over as colour numbers instead of
// searching the palette.
constexpr int kDirectColors = 1 << 24;

constexpr std::array<uint32_t, 16> kBase16{
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr std::array<uint32_t, 6> kCubeLevels{0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// Squared distance, which is enough for comparing. The channels are widened to signed 64 bits
// first, because an unsigned difference would wrap when `b` is the larger.
int64_t Distance(uint32_t a, uint32_t b) {
  const int64_t dr = static_cast<int64_t>((a >> 16) & 0xFF) - ((b >> 16) & 0xFF);
  const int64_t dg = static_cast<int64_t>((a >> 8) & 0xFF) - ((b >> 8) & 0xFF);
  const int64_t db = static_cast<int64_t>(a & 0xFF) - (b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

uint32_t PaletteRgb(int index) {
  if (index < 0) return 0;
  if (index < 16) return kBase16[static_cast<size_t>(index)];
  if (index < 232) {
    // The cube is a base-6 number, red first: index 208 gives 192, digits 5, 2 and 0, so 0xFF8700.
    const int i = index - 16;
    return (kCubeLevels[static_cast<size_t>(i / 36)] << 16) |
           (kCubeLevels[static_cast<size_t>((i / 6) % 6)] << 8) |
           kCubeLevels[static_cast<size_t>(i % 6)];
  }
  if (index < 256) {
    // The grey ramp runs from 0x080808 at 232 to 0xEEEEEE at 255.
    const uint32_t level = 8 + 10 * static_cast<uint32_t>(index - 232);
    return (level << 16) | (level << 8) | level;
  }
  return 0;
}

int NearestPaletteColor(uint32_t rgb, int colors) {
  int first = 0;
  int last = std::min(colors, 16) - 1;
  // Terminals often let users redefine the first 16 entries, so with 256 colours only the cube and
  // the greys are searched.
  if (colors >= 256) {
    first = 16;
    last = 255;
  }
  int best = first;
  int64_t bestDist = std::numeric_limits<int64_t>::max();
  for (int i = first; i <= last; ++i) {
    const int64_t d = Distance(rgb, PaletteRgb(i));
    // Strictly less, so on a tie the lowest index wins.
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// -1 is what curses takes for the terminal's default colour.
int CursesColor(Color c, int colors) {
  if (c.kind == Color::Kind::Default || colors <= 0) return -1;
  if (c.kind == Color::Kind::Rgb) {
    if (colors >= kDirectColors) return static_cast<int>(c.value);
    return NearestPaletteColor(c.value, colors);
  }
  const int index = static_cast<int>(c.value);
  if (index > 255) return -1;
  if (colors >= kDirectColors) {
    // Direct-colour terminals keep numbers 0 to 7 for the palette, so a higher index goes as its
    // RGB value: 11 becomes 0xFFFF00.
    return index < 8 ? index : static_cast<int>(PaletteRgb(index));
  }
  if (index < colors) return index;
  // A bright colour falls back to its normal one: 11 becomes 3 on 8 colours.
  if (index >= 8 && index < 16) return index - 8 < colors ? index - 8 : -1;
  return NearestPaletteColor(PaletteRgb(index), colors);
}

// Any non-empty value counts, even "0".
bool NoColorRequested(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace kelpo

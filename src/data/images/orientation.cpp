// Exif orientation: the tag read from IFD0, and the pixels moved.
#include "data/images/orientation.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace kelpo {

// Finds the orientation in an Exif block and rearranges pixels to suit it. ExifOrientation answers
// 1 for whatever it cannot read, so its caller needs no error path, and Oriented returns the image
// unchanged for that value. Offsets inside the block count from the TIFF header, after the
// six-byte prefix.
int ExifOrientation(std::span<const uint8_t> exif) {
  constexpr std::string_view kHeader("Exif\0\0", 6);
  // The 8 bytes beyond the prefix cover the byte order, the 42 and the directory offset, so those
  // reads need no further check.
  if (exif.size() < kHeader.size() + 8 || std::memcmp(exif.data(), kHeader.data(), kHeader.size()) != 0) return 1;
  const std::span<const uint8_t> tiff = exif.subspan(kHeader.size());
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  // Neither reader checks bounds; callers do so first. The bytes 01 12 give 274 in big-endian
  // order and 4609 in little-endian.
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2); };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  if (ifd + 2 > tiff.size()) return 1;
  const uint32_t entries = u16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes long and follow a two-byte count: with the directory at 8, entry 1
    // starts at 22.
    const size_t at = ifd + 2 + size_t{i} * 12;
    if (at + 12 > tiff.size()) return 1;
    // Tag 274 (Orientation), type SHORT, one value, held in the entry itself.
    if (u16(at) == 274 && u16(at + 2) == 3) {
      const uint32_t value = u16(at + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

RgbaImage Oriented(RgbaImage image, int o) {
  if (o < 2 || o > 8 || image.Empty()) return image;
  const int64_t w = image.width, h = image.height;
  const bool swaps = o >= 5;
  RgbaImage out;
  out.width = swaps ? h : w;
  out.height = swaps ? w : h;
  out.pixels.resize(image.pixels.size());
  for (int64_t y = 0; y < out.height; ++y) {
    for (int64_t x = 0; x < out.width; ++x) {
      // Where the pixel shown at (x, y) is stored.
      int64_t col = x, row = y;
      // For o = 6 and a stored 3x2 picture, the output is 2x3 and its (0, 0) comes from column 0,
      // row 1: the bottom left corner moves to the top left, a clockwise quarter turn.
      switch (o) {
        case 2: col = w - 1 - x; break;
        case 3: col = w - 1 - x; row = h - 1 - y; break;
        case 4: row = h - 1 - y; break;
        case 5: col = y; row = x; break;
        case 6: col = y; row = h - 1 - x; break;
        case 7: col = w - 1 - y; row = h - 1 - x; break;
        case 8: col = w - 1 - y; row = x; break;
        default: break;
      }
      std::memcpy(&out.pixels[static_cast<size_t>((y * out.width + x) * 4)],
                  &image.pixels[static_cast<size_t>((row * w + col) * 4)], 4);
    }
  }
  return out;
}

}  // namespace kelpo

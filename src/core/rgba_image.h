// RgbaImage: a picture as 8-bit red, green, blue and alpha samples, row after row.
#pragma once

#include <cstdint>
#include <vector>

namespace kelpo {

struct RgbaImage {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, no padding between rows

  bool Empty() const { return width <= 0 || height <= 0; }
};

}  // namespace kelpo

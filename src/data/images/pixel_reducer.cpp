// PixelReducer: box averaging of decoded rows.
#include "data/images/pixel_reducer.h"

#include <algorithm>

namespace kelpo {

// Shrinks a picture by averaging square blocks whose side is fixed at construction. AddRow only
// accumulates sums and counts, so rows may come in any order, and Finish does the dividing once
// they are all in.
int64_t ReductionFactor(int64_t width, int64_t height, uint64_t maxPixels) {
  // The reduced size is never below 1x1, so a limit of 0 would keep the loop running for ever.
  if (maxPixels == 0) maxPixels = 1;
  int64_t f = 1;
  // Sides round up because a partial block at the edge still makes a pixel. For 4000x3000 and a
  // limit of 1'500'000, side 2 gives 2000x1500, too many; side 3 gives 1334x1000 and is taken.
  auto pixels = [&](int64_t side) {
    return static_cast<uint64_t>((width + side - 1) / side) * static_cast<uint64_t>((height + side - 1) / side);
  };
  while (pixels(f) > maxPixels) ++f;
  return f;
}

PixelReducer::PixelReducer(int64_t width, int64_t height, uint64_t maxPixels)
    : width_(width), height_(height), factor_(ReductionFactor(width, height, maxPixels)) {
  outW_ = (width_ + factor_ - 1) / factor_;
  outH_ = (height_ + factor_ - 1) / factor_;
  sums_.assign(static_cast<size_t>(outW_ * outH_ * 4), 0);
  counts_.assign(static_cast<size_t>(outW_ * outH_), 0);
}

void PixelReducer::AddRow(int64_t y, int64_t x, int64_t step, const uint8_t* rgba, int64_t count) {
  if (y < 0 || y >= height_) return;
  const int64_t oy = y / factor_;
  for (int64_t i = 0; i < count; ++i, x += step) {
    // Later pixels may still reach the picture from the left, but past the right edge none can
    // return.
    if (x < 0) continue;
    if (x >= width_) break;
    const size_t o = static_cast<size_t>(oy * outW_ + x / factor_);
    const uint8_t* p = rgba + i * 4;
    // Colour weighted by alpha, so transparent pixels do not darken their block.
    const uint32_t a = p[3];
    sums_[o * 4 + 0] += p[0] * a;
    sums_[o * 4 + 1] += p[1] * a;
    sums_[o * 4 + 2] += p[2] * a;
    sums_[o * 4 + 3] += a;
    counts_[o] += 1;
  }
}

RgbaImage PixelReducer::Finish() const {
  RgbaImage out;
  out.width = outW_;
  out.height = outH_;
  out.pixels.assign(static_cast<size_t>(outW_ * outH_ * 4), 0);
  for (size_t o = 0; o < counts_.size(); ++o) {
    const uint32_t n = counts_[o];
    const uint32_t alpha = sums_[o * 4 + 3];
    // Skipping leaves the block transparent and avoids dividing by zero.
    if (n == 0 || alpha == 0) continue;
    // An opaque red of 200 beside a fully transparent pixel sums to 51000 with alpha 255, so red
    // stays 200 and alpha becomes 255 / 2 = 127.
    for (size_t c = 0; c < 3; ++c) out.pixels[o * 4 + c] = static_cast<uint8_t>(sums_[o * 4 + c] / alpha);
    out.pixels[o * 4 + 3] = static_cast<uint8_t>(alpha / n);
  }
  return out;
}

}  // namespace kelpo

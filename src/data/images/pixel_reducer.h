// PixelReducer: gathers a picture's pixels, in any order of rows, into a smaller picture by
// averaging each f x f block (f fixed from the full size and the output limit), so a decoder
// never holds more than the reduced picture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rgba_image.h"

namespace kelpo {

class PixelReducer {
 public:
  // A picture of `width` x `height` reduced to at most `maxPixels` pixels.
  PixelReducer(int64_t width, int64_t height, uint64_t maxPixels);

  // The block side, and the reduced size.
  int64_t Factor() const { return factor_; }
  int64_t OutWidth() const { return outW_; }
  int64_t OutHeight() const { return outH_; }

  // Adds `count` RGBA pixels of full-size row `y`, the first at column `x`, each `step`
  // columns after the one before (an interlaced pass's row has step > 1).
  void AddRow(int64_t y, int64_t x, int64_t step, const uint8_t* rgba, int64_t count);
  // The reduced picture; blocks no pixel reached are transparent.
  RgbaImage Finish() const;

 private:
  int64_t width_, height_, factor_, outW_, outH_;
  std::vector<uint32_t> sums_;    // four per output pixel
  std::vector<uint32_t> counts_;  // one per output pixel
};

// The smallest block side that brings width x height to at most maxPixels.
int64_t ReductionFactor(int64_t width, int64_t height, uint64_t maxPixels);

}  // namespace kelpo

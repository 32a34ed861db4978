// Fuzzes the picture decoders with any bytes: PNG, JPEG, WebP and GIF by their signatures
// (the seeds hold one of each). A decoded picture has the size it says and at most the
// output limit's pixels; small limits keep each run short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/images/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelpo::ImageLimits limits;
  limits.maxPixels = 4'000'000;
  limits.maxOutputPixels = 10'000;
  auto image = kelpo::DecodeImage(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0 ||
      static_cast<uint64_t>(image->width * image->height) > limits.maxOutputPixels ||
      image->pixels.size() != static_cast<size_t>(image->width * image->height * 4)) {
    std::abort();
  }
  return 0;
}

// The decoders of each format behind DecodeImage: each checks the header's dimensions against
// the limits before it makes a buffer, and feeds its rows to a PixelReducer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/rgba_image.h"
#include "data/images/image_decode.h"

namespace kelpo::image_detail {

Result<RgbaImage> DecodePng(std::string_view bytes, const ImageLimits& limits);
Result<RgbaImage> DecodeJpeg(std::string_view bytes, const ImageLimits& limits);
Result<RgbaImage> DecodeWebp(std::string_view bytes, const ImageLimits& limits);
Result<RgbaImage> DecodeGif(std::string_view bytes, const ImageLimits& limits);

// The dimensions' check every decoder makes from its header.
Result<void> CheckDimensions(int64_t width, int64_t height, const ImageLimits& limits);
// "corrupted <format> picture: <cause>".
Error Corrupted(std::string_view format, std::string_view cause);

}  // namespace kelpo::image_detail

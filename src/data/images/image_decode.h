// Decoding a picture (PNG, JPEG, WebP, the first frame of a GIF) into RGBA pixels with
// bounded memory and time. The dimensions are read from the header and checked before any
// pixel buffer is made; the pixels are reduced while they are decoded (a box average) to at
// most `maxOutputPixels`, so a large picture never needs its full-size buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/rgba_image.h"

namespace kelpo {

enum class ImageFormat { Unknown, Png, Jpeg, Webp, Gif };

// The format `bytes` start as (by their signature).
ImageFormat SniffImageFormat(std::string_view bytes);
std::string_view ImageFormatName(ImageFormat format);

struct ImageLimits {
  // Pictures whose header gives more pixels than this are refused (decompression bombs).
  uint64_t maxPixels = 50'000'000;
  // Nor wider or taller than this: a decoder holds a row or two at full width.
  int64_t maxSide = 65'535;
  // Larger inputs are refused before decoding (the blob size limit).
  size_t maxBytes = size_t{128} << 20;
  // The decoded picture is reduced to at most this many pixels (enough for any terminal).
  uint64_t maxOutputPixels = 1'500'000;
  // Text and metadata chunks are held to this many bytes each once decompressed.
  size_t maxChunkBytes = size_t{8} << 20;
};

// Errors: "not a picture kelpo can show (PNG, JPEG, WebP or GIF)", "picture too large:
// <w>x<h> is more than <n> megapixels", "picture too large: <w>x<h> is wider or taller than
// <n> pixels", "picture has no pixels", "picture too large: <n>
// bytes, at most <m>", "corrupted <format> picture: <cause>" (truncated input included).
Result<RgbaImage> DecodeImage(std::string_view bytes, const ImageLimits& limits = {});

}  // namespace kelpo

// WebP through libwebp: the features (size, animation) read first, then one decode scaled by
// the library itself straight into the reduced picture's buffer.
#include <webp/decode.h>

#include <string>

#include "data/images/format_decoders.h"
#include "data/images/pixel_reducer.h"

namespace kelpo::image_detail {
namespace {

std::string StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bad bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated";
    case VP8_STATUS_OK: break;
  }
  return "error";
}

}  // namespace

Result<RgbaImage> DecodeWebp(std::string_view bytes, const ImageLimits& limits) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Fail("error decoding WebP picture: library version");
  if (VP8StatusCode s = WebPGetFeatures(data, bytes.size(), &config.input); s != VP8_STATUS_OK) {
    return std::unexpected(Corrupted("WebP", StatusText(s)));
  }
  if (auto ok = CheckDimensions(config.input.width, config.input.height, limits); !ok) {
    return std::unexpected(ok.error());
  }
  if (config.input.has_animation) {
    return Fail(ErrorKind::InvalidInput, "animated WebP pictures are not shown");
  }
  const int64_t factor = ReductionFactor(config.input.width, config.input.height, limits.maxOutputPixels);
  RgbaImage out;
  out.width = (config.input.width + factor - 1) / factor;
  out.height = (config.input.height + factor - 1) / factor;
  out.pixels.assign(static_cast<size_t>(out.width * out.height * 4), 0);
  if (factor > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(out.width);
    config.options.scaled_height = static_cast<int>(out.height);
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(out.width * 4);
  config.output.u.RGBA.size = out.pixels.size();
  const VP8StatusCode s = WebPDecode(data, bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (s != VP8_STATUS_OK) return std::unexpected(Corrupted("WebP", StatusText(s)));
  return out;
}

}  // namespace kelpo::image_detail

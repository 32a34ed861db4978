// WebP through libwebp: the features (size, animation) read first, then one decode scaled by
// the library itself straight into the reduced picture's buffer; of an animation, the first
// frame (through the demuxer) at its place on the canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>

#include <string>

#include "data/images/format_decoders.h"
#include "data/images/pixel_reducer.h"

namespace kelpo::image_detail {
namespace {

// Decodes WebP into an image allocated at its reduced size, so no PixelReducer is involved, only
// ReductionFactor. DecodeWebp handles a still picture itself and passes an animation to
// FirstFrame, which checks the canvas and has DecodeFrameInto fill the frame's part of it. On both
// routes libwebp writes through a raw pointer into `out.pixels`, so the vector is sized before the
// config is filled and must not be resized until WebPDecode returns.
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

// One frame's bitstream decoded `factor` times smaller, straight into `out` at its place.
VP8StatusCode DecodeFrameInto(const WebPIterator& frame, int64_t factor, RgbaImage& out) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
  // Size and offset round down while the canvas rounds up, so a frame that lies on the full canvas
  // also fits the reduced one. With factor 3, a canvas 10 wide has 4 columns, and a frame at 4
  // that is 6 wide takes columns 1 and 2. A frame narrower than the factor still gets one pixel.
  const int64_t w = std::max<int64_t>(1, frame.width / factor), h = std::max<int64_t>(1, frame.height / factor);
  const int64_t x0 = frame.x_offset / factor, y0 = frame.y_offset / factor;
  // The pointer and size below are computed from these numbers, so they have to lie inside `out`.
  if (x0 + w > out.width || y0 + h > out.height) return VP8_STATUS_BITSTREAM_ERROR;
  if (factor > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(w);
    config.options.scaled_height = static_cast<int>(h);
  }
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  // The pointer starts at the frame's top left pixel and the stride is a whole canvas row, so each
  // decoded row lands below the last. On a canvas 100 wide, a frame at (5, 2) starts at byte 820
  // with a stride of 400; the size is what remains from there.
  config.output.u.RGBA.rgba = &out.pixels[static_cast<size_t>((y0 * out.width + x0) * 4)];
  config.output.u.RGBA.stride = static_cast<int>(out.width * 4);
  config.output.u.RGBA.size = out.pixels.size() - static_cast<size_t>((y0 * out.width + x0) * 4);
  const VP8StatusCode s = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
  // Memory marked as external is not freed here; it still belongs to `out`.
  WebPFreeDecBuffer(&config.output);
  return s;
}

// An animation's first frame on its canvas (transparent around it), read with the demuxer.
Result<RgbaImage> FirstFrame(std::string_view bytes, const ImageLimits& limits) {
  const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  // The demuxer keeps pointing into `bytes`, which must stay valid while it lives.
  struct Demux {
    WebPDemuxer* d;
    ~Demux() { WebPDemuxDelete(d); }
  } demux{WebPDemux(&data)};
  if (!demux.d) return std::unexpected(Corrupted("WebP", "bad animation"));
  const int64_t width = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_WIDTH);
  const int64_t height = WebPDemuxGetI(demux.d, WEBP_FF_CANVAS_HEIGHT);
  if (auto ok = CheckDimensions(width, height, limits); !ok) return std::unexpected(ok.error());
  WebPIterator frame;
  // The demuxer counts frames from 1.
  if (!WebPDemuxGetFrame(demux.d, 1, &frame)) return std::unexpected(Corrupted("WebP", "no frame"));
  // Declared after `demux`, so the iterator is released before the demuxer it came from is
  // deleted.
  struct Release {
    WebPIterator& it;
    ~Release() { WebPDemuxReleaseIterator(&it); }
  } release{frame};
  // Tested at full size, before the division by the factor could hide a small overhang.
  if (frame.x_offset + frame.width > width || frame.y_offset + frame.height > height) {
    return std::unexpected(Corrupted("WebP", "frame outside the canvas"));
  }
  const int64_t factor = ReductionFactor(width, height, limits.maxOutputPixels);
  RgbaImage out;
  out.width = (width + factor - 1) / factor;
  out.height = (height + factor - 1) / factor;
  // Zeroes are transparent pixels, which is what remains around a frame smaller than the canvas.
  out.pixels.assign(static_cast<size_t>(out.width * out.height * 4), 0);
  if (VP8StatusCode s = DecodeFrameInto(frame, factor, out); s != VP8_STATUS_OK) {
    return std::unexpected(Corrupted("WebP", StatusText(s)));
  }
  return out;
}

}  // namespace

Result<RgbaImage> DecodeWebp(std::string_view bytes, const ImageLimits& limits) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return Fail("error decoding WebP picture: library version");
  // Fills `config.input` from the header alone, so the size is checked before any pixel memory is
  // allocated.
  if (VP8StatusCode s = WebPGetFeatures(data, bytes.size(), &config.input); s != VP8_STATUS_OK) {
    return std::unexpected(Corrupted("WebP", StatusText(s)));
  }
  if (auto ok = CheckDimensions(config.input.width, config.input.height, limits); !ok) {
    return std::unexpected(ok.error());
  }
  if (config.input.has_animation) return FirstFrame(bytes, limits);
  // The sides round up just as ReductionFactor counts them, so the result keeps to the limit:
  // 3000x2000 with 1'500'000 gives factor 2 and exactly 1500x1000.
  const int64_t factor = ReductionFactor(config.input.width, config.input.height, limits.maxOutputPixels);
  RgbaImage out;
  out.width = (config.input.width + factor - 1) / factor;
  out.height = (config.input.height + factor - 1) / factor;
  out.pixels.assign(static_cast<size_t>(out.width * out.height * 4), 0);
  // At factor 1 the output already has the picture's own size and the scaler stays off.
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

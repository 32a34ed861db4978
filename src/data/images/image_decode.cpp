// DecodeImage: the format by its signature, the limits every format shares, then the
// format's decoder.
#include "data/images/image_decode.h"

#include <string>

#include "data/images/format_decoders.h"

namespace kelpo {

// Picks a decoder by the leading bytes and holds the checks and error texts the decoders share.
// DecodeImage limits the byte count first, then dispatches on the sniffed format. The decoder
// calls CheckDimensions itself, once its library has given it a width and height, and before it
// makes a pixel buffer.
ImageFormat SniffImageFormat(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (b.starts_with("\xff\xd8\xff")) return ImageFormat::Jpeg;
  // RIFF is a container for other formats too, so bytes 8 to 11 decide. The size test comes first
  // because substr throws when its start lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

std::string_view ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Webp: return "WebP";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

namespace image_detail {

// Refuses sizes of zero or less before the casts to unsigned, then tests the area, then the sides.
// With the default limits 60000x1000 fails on area (60 million), while 70000x100 passes that test
// (7 million) and fails on its width.
Result<void> CheckDimensions(int64_t width, int64_t height, const ImageLimits& limits) {
  if (width <= 0 || height <= 0) return Fail(ErrorKind::InvalidInput, "picture has no pixels");
  const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > limits.maxPixels) {
    // A limit of whole millions is told in megapixels, 50'000'000 as "50 megapixels"; 1'500'000
    // would read "1500000 pixels".
    return Fail(ErrorKind::CheckFailed, "picture too large: " + std::to_string(width) + "x" + std::to_string(height) +
                " is more than " +
                (limits.maxPixels % 1'000'000 == 0 ? std::to_string(limits.maxPixels / 1'000'000) + " megapixels"
                                                    : std::to_string(limits.maxPixels) + " pixels"));
  }
  if (width > limits.maxSide || height > limits.maxSide) {
    return Fail(ErrorKind::CheckFailed, "picture too large: " + std::to_string(width) + "x" + std::to_string(height) +
                                            " is wider or taller than " + std::to_string(limits.maxSide) + " pixels");
  }
  return {};
}

Error Corrupted(std::string_view format, std::string_view cause) {
  return Error(ErrorKind::InvalidInput, "corrupted " + std::string(format) + " picture: " + std::string(cause));
}

}  // namespace image_detail

Result<RgbaImage> DecodeImage(std::string_view bytes, const ImageLimits& limits) {
  if (bytes.size() > limits.maxBytes) {
    return Fail(ErrorKind::CheckFailed, "picture too large: " + std::to_string(bytes.size()) + " bytes, at most " +
                std::to_string(limits.maxBytes));
  }
  switch (SniffImageFormat(bytes)) {
    case ImageFormat::Png: return image_detail::DecodePng(bytes, limits);
    case ImageFormat::Jpeg: return image_detail::DecodeJpeg(bytes, limits);
    case ImageFormat::Webp: return image_detail::DecodeWebp(bytes, limits);
    case ImageFormat::Gif: return image_detail::DecodeGif(bytes, limits);
    // An unknown signature leaves the switch for the error below it.
    case ImageFormat::Unknown: break;
  }
  return Fail(ErrorKind::InvalidInput, "not a picture kelpo can show (PNG, JPEG, WebP or GIF)");
}

}  // namespace kelpo

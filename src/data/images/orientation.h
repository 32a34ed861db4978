// A picture's orientation as its Exif data gives it (a camera's "this side up"), and turning
// the decoded pixels to match, as picture viewers do.
#pragma once

#include <cstdint>
#include <span>

#include "core/rgba_image.h"

namespace kelpo {

// The orientation (1 to 8, TIFF tag 274) in an Exif block ("Exif\0\0" and a TIFF header,
// as a JPEG's APP1 segment holds it); 1 (as stored) when there is none or it cannot be read.
int ExifOrientation(std::span<const uint8_t> exif);

// `image` mirrored and turned as orientation `o` asks (2 to 8); 1 and unknown values leave
// it as it is.
RgbaImage Oriented(RgbaImage image, int o);

}  // namespace kelpo

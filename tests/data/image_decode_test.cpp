// Decoding pictures: each format's pixels, the reduction of a large picture, and every way a
// picture is refused (corrupted, truncated, too large in bytes or pixels, a header claiming a
// huge size) with a message and no pixels, within bounded time and memory.
#include "data/images/image_decode.h"

#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <gif_lib.h>
#include <sys/resource.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/images/pixel_reducer.h"

namespace kelpo {
namespace {

using Clock = std::chrono::steady_clock;

// A picture in four quadrants: red, green / blue, white.
RgbaImage Quadrants(int w, int h) {
  // Pixels are packed RGBA, row after row without padding. The encoders below find row y at y *
  // width * 4 and rely on that.
  RgbaImage img;
  img.width = w;
  img.height = h;
  // The product is formed in int before the cast, so w * h * 4 has to stay below 2^31.
  img.pixels.resize(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &img.pixels[static_cast<size_t>((y * w + x) * 4)];
      // Halves round down, so with an odd size the right and bottom parts are one larger: a width
      // of 41 gives 20 columns on the left and 21 on the right.
      const bool top = y < h / 2, left = x < w / 2;
      const uint8_t c[3][4] = {{220, 30, 30, 255}, {30, 200, 40, 255}, {30, 60, 220, 255}};
      const uint8_t white[4] = {240, 240, 240, 255};
      std::memcpy(p, top ? (left ? c[0] : c[1]) : (left ? c[2] : white), 4);
    }
  }
  return img;
}

// Uses libpng's simplified interface in two calls: the first, without a buffer, only finds the
// size, and the second writes into a string of that size.
std::string EncodePng(const RgbaImage& img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, img.pixels.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, img.pixels.data(), 0, nullptr));
  // The second call sets size to the bytes really written, so the string is cut to that.
  out.resize(size);
  return out;
}

// A 1-bit grey PNG of zeros written a row at a time: a few kilobytes for millions of pixels.
void OnPngWrite(png_structp png, png_bytep data, size_t length) {
  // The io pointer is the string given to png_set_write_fn, so the file grows in memory as libpng
  // hands over its pieces.
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Nothing is buffered outside the string, so there is nothing to flush.
void OnPngFlush(png_structp) {}
// Kept apart from BlankPng because of setjmp: an error in libpng jumps back into this frame, while
// the string and the vector live in the caller. The jump thus skips no destructor, and the caller
// frees the PNG structures either way.
bool WriteBlankPngRows(png_structp png, png_infop info, png_uint_32 w, png_uint_32 h, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  // One bit a pixel in grey, so eight pixels share a byte and a zero bit is black.
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // The same row is passed h times, so building the picture needs memory for one row and the
  // compressed output only.
  for (png_uint_32 y = 0; y < h; ++y) png_write_row(png, row);
  png_write_end(png, nullptr);
  return true;
}
std::string BlankPng(png_uint_32 w, png_uint_32 h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
  // Rounds up to whole bytes: 7000 pixels take 875 bytes, and 7001 would take 876.
  std::vector<png_byte> row((w + 7) / 8, 0);
  EXPECT_TRUE(WriteBlankPngRows(png, info, w, h, row.data()));
  png_destroy_write_struct(&png, &info);
  return out;
}

// Has the same split as WriteBlankPngRows, for the same reason: the jump target is here, and the
// objects with destructors are in the caller.
bool WriteInterlacedRows(png_structp png, png_infop info, const RgbaImage* img, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(img->width), static_cast<png_uint_32>(img->height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Writes all seven Adam7 passes by itself. It goes over the picture repeatedly, so it needs the
  // pointers to all rows at once.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}
std::string EncodeInterlacedPng(const RgbaImage& img) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, OnPngWrite, OnPngFlush);
  std::vector<png_bytep> rows;
  for (int64_t y = 0; y < img.height; ++y) {
    // libpng asks for non-const rows but only reads them when writing. The pointers lead into img,
    // which must outlive the write.
    rows.push_back(const_cast<png_bytep>(&img.pixels[static_cast<size_t>(y * img.width * 4)]));
  }
  EXPECT_TRUE(WriteInterlacedRows(png, info, &img, rows.data()));
  png_destroy_write_struct(&png, &info);
  return out;
}

// An Exif block holding only an orientation, in either byte order.
std::string ExifWithOrientation(int orientation, bool little) {
  auto u16 = [&](uint32_t v) {
    return little ? std::string{static_cast<char>(v), static_cast<char>(v >> 8)}
                  : std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  // The order of the two halves follows the byte order as well: the low half first for
  // little-endian, the high half first for big-endian.
  auto u32 = [&](uint32_t v) { return little ? u16(v & 0xffff) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xffff); };
  // The TIFF header: the byte order mark, the number 42, and the offset of the first directory.
  // Offsets count from the mark, so 8 is the byte right after this header.
  std::string tiff = std::string(little ? "II" : "MM") + u16(42) + u32(8);
  tiff += u16(2);                                              // two entries
  // An entry takes 12 bytes. Placed before the orientation, this one makes a reader step over an
  // entry instead of taking the first it finds.
  tiff += u16(282) + u16(5) + u32(1) + u32(0);                 // XResolution, not ours
  // Tag 274 with type 3, a 16-bit number. The value fills the first two bytes of the four-byte
  // field in either byte order, and two zero bytes pad it.
  tiff += u16(274) + u16(3) + u32(1) + u16(static_cast<uint32_t>(orientation)) + u16(0);
  // The offset of the next directory; zero ends the chain.
  tiff += u32(0);
  // The length is given because the mark ends in two zero bytes, which a string built from the
  // bare literal would lose.
  return std::string("Exif\0\0", 6) + tiff;
}

// Encodes into memory, with the Exif block as an APP1 segment if there is one. With the standard
// error manager, a libjpeg error ends the process instead of returning.
std::string EncodeJpeg(const RgbaImage& img, const std::string& exif = "") {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and grows the memory itself, and the caller has to free
  // it.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 4;
  // An extension of libjpeg-turbo: it takes the four-byte pixels as they are and ignores the
  // alpha.
  c.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on the input colour space, so it is set before this call; the quality
  // comes after, or the defaults would replace it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (!exif.empty()) {
    // Extra segments may be written only between jpeg_start_compress and the first scanline.
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), static_cast<unsigned>(exif.size()));
  }
  while (c.next_scanline < c.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
    JSAMPROW row = const_cast<JSAMPROW>(&img.pixels[static_cast<size_t>(c.next_scanline * img.width * 4)]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // Buffer and size are final only once jpeg_finish_compress has run. The copy is made before the
  // buffer is freed below.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// Lossless, so the decoded colours can be compared exactly. The library allocates the output, and
// WebPFree has to release it.
std::string EncodeWebp(const RgbaImage& img) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                             static_cast<int>(img.height), static_cast<int>(img.width * 4), &out);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// Lowest byte first: Le(39, 3) gives 27 00 00 in hex. `bytes` may be at most 4, since a larger
// shift is undefined for a 32-bit value.
std::string Le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// RIFF chunks of an animated WebP made by hand: the canvas, then frames of lossless
// bitstreams, each at its (even) place.
std::string WebpChunk(std::string_view type, std::string body) {
  // The size counts the body without the padding byte, which follows a body of odd length so that
  // the next chunk starts at an even offset.
  std::string out = std::string(type) + Le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() % 2) out.push_back('\0');
  return out;
}
// x and y must be even: the file stores half of each, so an odd place would be rounded down.
struct WebpFrame {
  RgbaImage image;
  int x, y;
};
std::string AnimatedWebp(int canvasW, int canvasH, const std::vector<WebpFrame>& frames) {
  std::string body = "WEBP";
  // The flags 0x12 announce alpha and animation, and three reserved bytes follow. Width and height
  // are stored less one: a canvas of 40 is written as 39.
  body += WebpChunk("VP8X", std::string("\x12\0\0\0", 4) + Le(static_cast<uint32_t>(canvasW - 1), 3) +
                               Le(static_cast<uint32_t>(canvasH - 1), 3));
  // Four bytes of background colour, then a loop count of zero, which means without end.
  body += WebpChunk("ANIM", std::string(4, '\0') + Le(0, 2));
  for (const WebpFrame& f : frames) {
    const std::string still = EncodeWebp(f.image);
    // The frame's place is stored halved and its size less one, followed by 100 ms of duration and
    // a flag for no blending. substr(12) drops the still's own RIFF header and leaves its image
    // chunk.
    std::string anmf = Le(static_cast<uint32_t>(f.x / 2), 3) + Le(static_cast<uint32_t>(f.y / 2), 3) +
                       Le(static_cast<uint32_t>(f.image.width - 1), 3) + Le(static_cast<uint32_t>(f.image.height - 1), 3) +
                       Le(100, 3) + std::string("\x02", 1) + still.substr(12);
    body += WebpChunk("ANMF", anmf);
  }
  // The outer size counts everything after itself, and that includes the "WEBP" mark the body
  // starts with.
  return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}

// UserData is the string passed to EGifOpen. giflib takes a count other than `length` as a failed
// write.
int OnGifWrite(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return length;
}

// A GIF of the quadrants (four colours in its table), interlaced or not, with a second frame
// of another colour after it.
std::string EncodeGif(const RgbaImage& img, bool interlaced) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, OnGifWrite, &err);
  GifColorType colours[4] = {{220, 30, 30}, {30, 200, 40}, {30, 60, 220}, {240, 240, 240}};
  // giflib accepts only a power of two as the number of colours; four entries also match the
  // colour resolution of 2 bits given to the screen.
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EXPECT_NE(EGifPutScreenDesc(gif, static_cast<int>(img.width), static_cast<int>(img.height), 2, 0, map), GIF_ERROR);
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  // Numbers the quadrants as the colour table lists them: 0 and 1 on top, 2 and 3 below.
  auto indexAt = [&](int x, int y) -> GifPixelType { return static_cast<GifPixelType>((y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)); };
  EXPECT_NE(EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr), GIF_ERROR);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  std::vector<int> order;
  if (interlaced) {
    // The four passes of an interlaced GIF: rows 0, 8, 16 and so on, then 4, 12, then 2, 6, 10,
    // then the odd rows. giflib writes lines in the order given, so the rows are put in file order
    // here.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = start; y < h; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  for (int y : order) {
    for (int x = 0; x < w; ++x) line[static_cast<size_t>(x)] = indexAt(x, y);
    EXPECT_NE(EGifPutLine(gif, line.data(), w), GIF_ERROR);
  }
  // The second frame: all white; never shown.
  EXPECT_NE(EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr), GIF_ERROR);
  for (int y = 0; y < h; ++y) {
    // Index 3 is the white entry. A decoder that went on to this frame would lose the quadrants
    // and fail the colour checks.
    std::fill(line.begin(), line.end(), GifPixelType{3});
    EXPECT_NE(EGifPutLine(gif, line.data(), w), GIF_ERROR);
  }
  // Writes the end of the file, so `out` is complete only after this. The screen keeps a copy of
  // the colour map, so the map made above is freed separately.
  EXPECT_NE(EGifCloseFile(gif, &err), GIF_ERROR);
  GifFreeMapObject(map);
  return out;
}

// The pixel at (x, y) is near `rgb` (lossy formats differ a little).
void ExpectColour(const RgbaImage& img, int64_t x, int64_t y, std::array<int, 3> rgb, int tolerance) {
  // The offset uses the picture's own width, so the check works on reduced and turned pictures
  // too. Colours may differ by the tolerance, but alpha has to be exactly 255.
  const uint8_t* p = &img.pixels[static_cast<size_t>((y * img.width + x) * 4)];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgb[static_cast<size_t>(c)], tolerance) << "channel " << c << " at " << x << "," << y;
  EXPECT_EQ(p[3], 255);
}

// Samples the middle of each quadrant, away from the borders where JPEG blurs colours. For 40 x 30
// the points are (10,7), (30,7), (10,22) and (30,22); for a reduced picture they move with its
// size.
void ExpectQuadrants(const RgbaImage& img, int tolerance) {
  ExpectColour(img, img.width / 4, img.height / 4, {220, 30, 30}, tolerance);
  ExpectColour(img, img.width * 3 / 4, img.height / 4, {30, 200, 40}, tolerance);
  ExpectColour(img, img.width / 4, img.height * 3 / 4, {30, 60, 220}, tolerance);
  ExpectColour(img, img.width * 3 / 4, img.height * 3 / 4, {240, 240, 240}, tolerance);
}

// One encoded picture with the format a decoder should recognise and the colour error allowed for
// each channel.
struct Encoded {
  const char* name;
  ImageFormat format;
  std::string bytes;
  int tolerance;
};

// Only JPEG loses colour here, so the others have to match exactly. The GIF comes twice, as its
// row order depends on interlacing.
std::vector<Encoded> EveryFormat(const RgbaImage& img) {
  return {{"PNG", ImageFormat::Png, EncodePng(img), 0},
          {"JPEG", ImageFormat::Jpeg, EncodeJpeg(img), 40},
          {"WebP", ImageFormat::Webp, EncodeWebp(img), 0},
          {"GIF", ImageFormat::Gif, EncodeGif(img, false), 0},
          {"interlaced GIF", ImageFormat::Gif, EncodeGif(img, true), 0}};
}

// The picture is far below the default output limit, so it has to come back in its own size.
TEST(ImageDecode, EachFormatGivesItsPixels) {
  const RgbaImage img = Quadrants(40, 30);
  for (const Encoded& e : EveryFormat(img)) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(SniffImageFormat(e.bytes), e.format);
    auto got = DecodeImage(e.bytes);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->width, 40);
    EXPECT_EQ(got->height, 30);
    ExpectQuadrants(*got, e.tolerance);
  }
}

// A camera's JPEG says which side is up: the picture comes out turned as viewers show it.
TEST(ImageDecode, AJpegIsTurnedAsItsExifOrientationSays) {
  // The corners are read after turning. With orientation 6 the stored picture is shown a quarter
  // turn clockwise, so the blue bottom left moves to the top left. Orientations 5 to 8 exchange
  // width and height.
  constexpr std::array<int, 3> red{220, 30, 30}, green{30, 200, 40}, blue{30, 60, 220}, white{240, 240, 240};
  const struct {
    int orientation;
    bool swapped;
    std::array<std::array<int, 3>, 4> corners;  // top left, top right, bottom left, bottom right
  } cases[] = {
      {1, false, {red, green, blue, white}},   {2, false, {green, red, white, blue}},
      {3, false, {white, blue, green, red}},   {4, false, {blue, white, red, green}},
      {5, true, {red, blue, green, white}},    {6, true, {blue, red, white, green}},
      {7, true, {white, green, blue, red}},    {8, true, {green, white, red, blue}},
  };
  const RgbaImage img = Quadrants(40, 30);
  for (const auto& c : cases) {
    // Both byte orders must give the same turn.
    for (bool little : {true, false}) {
      SCOPED_TRACE(std::to_string(c.orientation) + (little ? " II" : " MM"));
      auto got = DecodeImage(EncodeJpeg(img, ExifWithOrientation(c.orientation, little)));
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->width, c.swapped ? 30 : 40);
      EXPECT_EQ(got->height, c.swapped ? 40 : 30);
      const int64_t w = got->width, h = got->height;
      ExpectColour(*got, w / 4, h / 4, c.corners[0], 40);
      ExpectColour(*got, w * 3 / 4, h / 4, c.corners[1], 40);
      ExpectColour(*got, w / 4, h * 3 / 4, c.corners[2], 40);
      ExpectColour(*got, w * 3 / 4, h * 3 / 4, c.corners[3], 40);
    }
  }
  // An orientation out of range, and a block that is no Exif, change nothing.
  for (const std::string& exif : {ExifWithOrientation(9, true), std::string("Exif\0\0MM\0\x2a", 10), std::string("XMP")}) {
    // In turn: 9 lies outside 1 to 8, a TIFF header ends before its directory offset, and a
    // segment lacks the Exif mark. The picture still has to decode, unturned.
    auto got = DecodeImage(EncodeJpeg(img, exif));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 40);
    ExpectQuadrants(*got, 40);
  }
}

TEST(ImageDecode, AnAnimatedWebpShowsItsFirstFrameInItsPlace) {
  RgbaImage white = Quadrants(40, 30);
  // Fills the alpha byte with 240 too. This second frame covers the whole canvas, so showing it
  // would change every sample below.
  std::fill(white.pixels.begin(), white.pixels.end(), uint8_t{240});
  const std::string bytes = AnimatedWebp(40, 30, {{Quadrants(20, 14), 10, 8}, {white, 0, 0}});
  ASSERT_EQ(SniffImageFormat(bytes), ImageFormat::Webp);
  auto got = DecodeImage(bytes);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->width, 40);
  EXPECT_EQ(got->height, 30);
  // The 20 x 14 frame at (10, 8) covers columns 10 to 29 and rows 8 to 21, and its quadrants meet
  // at (20, 15). So (12, 9) is red and (27, 19) is white.
  ExpectColour(*got, 12, 9, {220, 30, 30}, 0);   // the frame's top left quadrant
  ExpectColour(*got, 27, 19, {240, 240, 240}, 0);  // its bottom right
  EXPECT_EQ(got->pixels[3], 0) << "around the first frame the canvas is transparent";
  // Reduced: the frame with it, in its place.
  ImageLimits limits;
  // The canvas has 1200 pixels, so a limit of 300 needs a factor of 2, giving 20 x 15. The sample
  // (6, 5) then stands for columns 12 and 13 of rows 10 and 11, all red.
  limits.maxOutputPixels = 300;
  auto small = DecodeImage(bytes, limits);
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->width, 20);
  ExpectColour(*small, 6, 5, {220, 30, 30}, 0);
  // Cut short, and a frame outside the canvas.
  EXPECT_FALSE(DecodeImage(bytes.substr(0, bytes.size() / 3)));
  // Starting at column 30 with a width of 20, the frame would end at 50 on a canvas of 40.
  auto outside = DecodeImage(AnimatedWebp(40, 30, {{Quadrants(20, 14), 30, 8}}));
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().message.find("corrupted WebP picture"), std::string::npos) << outside.error().message;
}

TEST(ImageDecode, TheCheckedInFixtureDecodes) {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/images/avatar.png", std::ios::binary);
  std::stringstream bytes;
  // A fixture that cannot be opened leaves this empty, and the decode below then fails with its
  // message.
  bytes << in.rdbuf();
  auto got = DecodeImage(bytes.str());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->width, 24);
  ExpectQuadrants(*got, 0);
}

TEST(ImageDecode, ALargePictureIsReducedWhileDecoded) {
  const RgbaImage img = Quadrants(1200, 800);
  ImageLimits limits;
  limits.maxOutputPixels = 100'000;  // a factor of 4: 300 x 200
  for (const Encoded& e : EveryFormat(img)) {
    SCOPED_TRACE(e.name);
    auto got = DecodeImage(e.bytes, limits);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_LE(static_cast<uint64_t>(got->width * got->height), limits.maxOutputPixels);
    // The tolerance leaves room for rounding of the sides; the shape has to stay near 1200 to 800.
    EXPECT_NEAR(static_cast<double>(got->width) / static_cast<double>(got->height), 1.5, 0.05);
    ExpectQuadrants(*got, e.tolerance);
  }
}

TEST(ImageDecode, AnInterlacedPngsPassesLandWhereTheyBelong) {
  // The first size is not reduced. The second, 1107 pixels against 300, is reduced with odd edges.
  // The third is too small for the passes that start at column 4 or row 4, so those are empty.
  for (const auto& [w, h, maxOut] : {std::tuple{40, 30, 1'500'000}, std::tuple{41, 27, 300}, std::tuple{3, 2, 100}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RgbaImage img = Quadrants(w, h);
    ImageLimits limits;
    limits.maxOutputPixels = static_cast<uint64_t>(maxOut);
    auto got = DecodeImage(EncodeInterlacedPng(img), limits);
    ASSERT_TRUE(got) << got.error().message;
    // The same picture without interlacing is the reference. Both have to agree in every byte,
    // reduced or not.
    auto plain = DecodeImage(EncodePng(img), limits);
    ASSERT_TRUE(plain);
    EXPECT_EQ(got->width, plain->width);
    EXPECT_EQ(got->pixels, plain->pixels);
  }
}

TEST(ImageDecode, ReductionAveragesBlocksAndKeepsTransparencyApart) {
  // Eight pixels against a limit of two need a factor of 2, so each output pixel stands for a
  // block of 2 x 2.
  PixelReducer r(4, 2, 2);  // a factor of 2: 2 x 1
  ASSERT_EQ(r.Factor(), 2);
  // The left block is two red and two blue pixels. The right one is transparent apart from its
  // last pixel, (10, 20, 30), in the second row.
  const uint8_t row0[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t row1[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 10, 20, 30, 255};
  r.AddRow(1, 0, 1, row1, 4);  // rows in any order
  r.AddRow(0, 0, 1, row0, 4);
  const RgbaImage out = r.Finish();
  ASSERT_EQ(out.width, 2);
  ASSERT_EQ(out.height, 1);
  // Two of four pixels have full red: 510 / 4 is 127.5, cut to 127. Blue comes out the same.
  EXPECT_EQ(out.pixels[0], 127);
  EXPECT_EQ(out.pixels[2], 127);
  EXPECT_EQ(out.pixels[3], 255);
  // Three transparent pixels and one opaque: the opaque one's colour, a quarter of its alpha.
  EXPECT_EQ(out.pixels[4], 10);
  EXPECT_EQ(out.pixels[6], 30);
  // 255 / 4 is 63.75, cut to 63. The colour above is weighted by alpha; a plain average would have
  // turned 10 into 2.
  EXPECT_EQ(out.pixels[7], 63);
}

// CRC-32 of PNG chunks, for headers made by hand.
uint32_t Crc32(std::string_view bytes) {
  // Starts with all bits set and inverts the result at the end, as PNG's CRC asks.
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // Works bit by bit, lowest first. 0 - (crc & 1) is all ones if the lowest bit is set and zero
    // otherwise, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
// Highest byte first, the order PNG uses for its numbers, unlike Le.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  // The length counts the data only, while the CRC covers the type and the data. With a right CRC,
  // a refusal cannot come from a damaged chunk.
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(Crc32(body));
}

// Headers that claim a huge picture in a few bytes.
std::string PngClaiming(uint32_t w, uint32_t h) {
  // Eight bits a channel and colour type 6, RGBA, then the default compression and filter and no
  // interlacing.
  const std::string ihdr = Be32(w) + Be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  // An IDAT of a zlib stream of a few zero bytes, then IEND.
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
         Chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + Chunk("IEND", "");
}
std::string GifClaiming(uint16_t w, uint16_t h) {
  // The flag byte 0x80 announces a colour table of two entries, hence the six zero bytes after it.
  // The screen and the single frame claim the same size, followed by a tiny block of image data.
  return std::string("GIF89a") + Le(w, 2) + Le(h, 2) + std::string("\x80\x00\x00", 3) +
         std::string(6, '\0') + std::string(",\0\0\0\0", 5) + Le(w, 2) + Le(h, 2) + std::string("\0\x02\x02\x44\x01\0;", 8);
}
std::string WebpClaiming(uint32_t w, uint32_t h) {
  // Sizes are stored less one in three bytes, so w and h must be at least 1. The file ends after
  // this header and holds no frame.
  const std::string vp8x = std::string("\0\0\0\0", 4) + Le(w - 1, 3) + Le(h - 1, 3);
  std::string body = "WEBPVP8X" + Le(static_cast<uint32_t>(vp8x.size()), 4) + vp8x;
  return "RIFF" + Le(static_cast<uint32_t>(body.size()), 4) + body;
}
// A real JPEG whose frame header says `w` x `h`.
std::string JpegClaiming(uint16_t w, uint16_t h) {
  std::string jpeg = EncodeJpeg(Quadrants(16, 16));
  // Finds the baseline frame header. Its marker, length and precision take five bytes, so the
  // height is at offset 5 and the width at offset 7, each with the high byte first.
  const size_t sof = jpeg.find("\xff\xc0");
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(h >> 8);
  jpeg[sof + 6] = static_cast<char>(h);
  jpeg[sof + 7] = static_cast<char>(w >> 8);
  jpeg[sof + 8] = static_cast<char>(w);
  return jpeg;
}

// Covers limits on the pixel count and on either side: 100000 x 400 is only 40 megapixels but has
// too long a side. Each message must show that the claimed size, or the broken PNG, was the
// reason.
TEST(ImageDecode, HeadersClaimingHugePicturesAreRefusedAtOnce) {
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"PNG 100000x100000", PngClaiming(100000, 100000), "picture too large: 100000x100000 is more than 50 megapixels"},
      {"PNG 2^31-1 wide", PngClaiming(0x7fffffff, 1), "corrupted PNG picture"},
      // Within the pixels, but a row would be hundreds of megabytes.
      {"PNG 40000000x1", PngClaiming(40'000'000, 1), "corrupted PNG picture"},
      {"PNG 100000x400", PngClaiming(100000, 400), "picture too large: 100000x400 is wider or taller than 65535 pixels"},
      {"GIF 65535x65535", GifClaiming(65535, 65535), "picture too large: 65535x65535"},
      {"WebP 60000x60000", WebpClaiming(60000, 60000), "picture too large: 60000x60000"},
      {"JPEG 65000x65000", JpegClaiming(65000, 65000), "picture too large: 65000x65000"},
      {"PNG 8000x8000 of zeros (a few kB)", BlankPng(8000, 8000), "picture too large: 8000x8000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 200'000u);
    const auto start = Clock::now();
    auto got = DecodeImage(c.bytes);
    ASSERT_FALSE(got);
    // Looks for a part of the message, because some cases give only its start.
    EXPECT_NE(got.error().message.find(c.message), std::string::npos) << got.error().message;
    // Refused from the header: no decoding of billions of pixels (a generous bound).
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
}

TEST(ImageDecode, AHugeButAllowedPictureDecodesIntoTheReducedBuffer) {
  // 49 megapixels in a few kilobytes: within the limit, decoded a row at a time.
  const std::string bytes = BlankPng(7000, 7000);
  EXPECT_LT(bytes.size(), 100'000u);
  // The process's peak memory grows by the reduced buffers only: the full picture as RGBA
  // would be 196 MB. (Each test runs in a process of its own.)
  rusage before{};
  // ru_maxrss is the peak so far, in kilobytes on Linux, and never falls. The encoded picture is
  // made before this reading so that its cost is not counted.
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  auto got = DecodeImage(bytes);
  rusage after{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
#if !defined(__SANITIZE_THREAD__)  // its shadow memory grows with every byte touched
  // 120 MB leaves room for the reduced buffers and the library, yet stays well below the 196 MB of
  // the full picture.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 120L * 1024) << "kilobytes";
#endif
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_LE(static_cast<uint64_t>(got->width * got->height), ImageLimits{}.maxOutputPixels);
  EXPECT_EQ(got->width, got->height);
  // Grey zero has to become opaque black, not a transparent pixel.
  EXPECT_EQ(got->pixels[0], 0);
  EXPECT_EQ(got->pixels[3], 255);
}

TEST(ImageDecode, BrokenInputIsRefusedWithAMessage) {
  const RgbaImage img = Quadrants(64, 48);
  std::vector<std::tuple<std::string, std::string, std::string>> cases;  // name, bytes, message
  for (const Encoded& e : EveryFormat(img)) {
    // Half of each file keeps its signature and header, so the format is recognised and the
    // message can name it.
    cases.emplace_back(std::string("truncated ") + e.name, e.bytes.substr(0, e.bytes.size() / 2),
                       "corrupted " + std::string(ImageFormatName(e.format)) + " picture");
  }
  std::string png = EncodePng(img);
  // Skips the four letters of the type and lands inside the compressed data, while length and
  // header stay as they were.
  png[png.find("IDAT") + 20] ^= 0x55;  // the chunk's CRC no longer matches
  cases.emplace_back("corrupted PNG", png, "corrupted PNG picture");
  std::string jpeg = EncodeJpeg(img);
  // Cuts just before the start-of-scan marker, which leaves whole headers and no picture data.
  jpeg.resize(jpeg.find("\xff\xda"));  // no scan at all
  cases.emplace_back("JPEG without a scan", jpeg, "corrupted JPEG picture");
  std::string webp = EncodeWebp(img);
  // The first 30 bytes hold the RIFF and chunk headers and the picture's size. Those stay valid,
  // and only the compressed data after them is overwritten.
  for (size_t i = 30; i < webp.size(); ++i) webp[i] = static_cast<char>(0xff);
  cases.emplace_back("corrupted WebP", webp, "corrupted WebP picture");
  cases.emplace_back("text", "hello, not a picture", "not a picture kelpo can show (PNG, JPEG, WebP or GIF)");
  cases.emplace_back("nothing", "", "not a picture kelpo can show");
  // Eight bytes are enough to be taken for a PNG, so this gets the message for a corrupted PNG and
  // not the one for an unknown format.
  cases.emplace_back("a signature alone", "\x89PNG\r\n\x1a\n", "corrupted PNG picture");
  for (const auto& [name, bytes, message] : cases) {
    SCOPED_TRACE(name);
    auto got = DecodeImage(bytes);
    ASSERT_FALSE(got) << "decoded " << got->width << "x" << got->height;
    EXPECT_NE(got.error().message.find(message), std::string::npos) << got.error().message;
  }
}

TEST(ImageDecode, TheLimitsAreTheCallersToSet) {
  const std::string png = EncodePng(Quadrants(100, 100));
  ImageLimits bytes;
  // One byte less than the file has, so the refusal shows that the limit is exact.
  bytes.maxBytes = png.size() - 1;
  auto big = DecodeImage(png, bytes);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message,
            "picture too large: " + std::to_string(png.size()) + " bytes, at most " + std::to_string(png.size() - 1));
  ImageLimits pixels;
  // The picture has 10000 pixels, one too many. A limit that is no whole number of megapixels is
  // written out in pixels.
  pixels.maxPixels = 9'999;
  auto many = DecodeImage(png, pixels);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message, "picture too large: 100x100 is more than 9999 pixels");
}

}  // namespace
}  // namespace kelpo

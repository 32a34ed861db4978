// PNG through libpng, a row at a time: the header is read and checked before any row buffer
// exists, interlaced passes are placed pixel by pixel, and a decompressed chunk is held to
// the limit. libpng reports errors by longjmp, so the frames that call it hold no object
// with a destructor.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "data/images/format_decoders.h"
#include "data/images/pixel_reducer.h"

namespace kelpo::image_detail {
namespace {

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  char message[256] = {};
  png_uint_32 width = 0, height = 0;
  int interlace = 0;
  size_t rowBytes = 0;
};

void OnError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::strncpy(st->message, message ? message : "error", sizeof st->message - 1);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void Read(png_structp png, png_bytep out, size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (st->size - st->at < length) png_error(png, "truncated");
  std::memcpy(out, st->data + st->at, length);
  st->at += length;
}

// The header and the transformations to 8-bit RGBA; false after an error.
bool ReadHeader(PngState* st) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_read_fn(st->png, st, Read);
  png_read_info(st->png, st->info);
  int depth = 0, colour = 0;
  png_get_IHDR(st->png, st->info, &st->width, &st->height, &depth, &colour, &st->interlace, nullptr, nullptr);
  png_set_expand(st->png);
  png_set_strip_16(st->png);
  png_set_gray_to_rgb(st->png);
  if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(st->png, st->info, PNG_INFO_tRNS)) {
    png_set_add_alpha(st->png, 0xff, PNG_FILLER_AFTER);
  }
  png_read_update_info(st->png, st->info);
  st->rowBytes = png_get_rowbytes(st->png, st->info);
  return true;
}

// Every row of every pass into `reducer`; false after an error.
bool ReadRows(PngState* st, png_bytep row, PixelReducer* reducer) {
  if (setjmp(png_jmpbuf(st->png))) return false;
  const png_uint_32 w = st->width, h = st->height;
  if (st->interlace == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(st->png, row, nullptr);
      reducer->AddRow(y, 0, 1, row, w);
    }
    return true;
  }
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
    if (cols == 0 || rows == 0) continue;
    for (png_uint_32 r = 0; r < rows; ++r) {
      png_read_row(st->png, row, nullptr);
      reducer->AddRow(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_PASS_START_COL(pass),
                      int64_t{1} << PNG_PASS_COL_SHIFT(pass), row, cols);
    }
  }
  return true;
}

}  // namespace

Result<RgbaImage> DecodePng(std::string_view bytes, const ImageLimits& limits) {
  PngState st;
  st.data = reinterpret_cast<const unsigned char*>(bytes.data());
  st.size = bytes.size();
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, OnError, OnWarning);
  if (!st.png) return Fail("error decoding PNG picture: out of memory");
  st.info = png_create_info_struct(st.png);
  struct Closer {
    PngState& st;
    ~Closer() { png_destroy_read_struct(&st.png, st.info ? &st.info : nullptr, nullptr); }
  } closer{st};
  if (!st.info) return Fail("error decoding PNG picture: out of memory");
  png_set_chunk_malloc_max(st.png, limits.maxChunkBytes);
  png_set_chunk_cache_max(st.png, 1000);

  if (!ReadHeader(&st)) return std::unexpected(Corrupted("PNG", st.message));
  if (auto ok = CheckDimensions(st.width, st.height, limits); !ok) return std::unexpected(ok.error());
  if (st.rowBytes != size_t{st.width} * 4) return std::unexpected(Corrupted("PNG", "unexpected row layout"));
  PixelReducer reducer(st.width, st.height, limits.maxOutputPixels);
  std::vector<png_byte> row(st.rowBytes);
  if (!ReadRows(&st, row.data(), &reducer)) return std::unexpected(Corrupted("PNG", st.message));
  return reducer.Finish();
}

}  // namespace kelpo::image_detail

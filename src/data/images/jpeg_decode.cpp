// JPEG through libjpeg(-turbo): the header is read and checked first, the decoder scales by
// 1/2, 1/4 or 1/8 where the picture is reduced anyway, memory is capped, a progressive file
// may have at most kMaxScans scans, a premature end of the data is an error (libjpeg would
// fill the rest with grey), and the Exif orientation turns the result. libjpeg reports errors by longjmp, so the frames that
// call it hold no object with a destructor.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "data/images/format_decoders.h"
#include "data/images/orientation.h"
#include "data/images/pixel_reducer.h"

namespace kelpo::image_detail {
namespace {

constexpr int kMaxScans = 1000;
constexpr long kMaxDecoderMemory = 192L << 20;

struct JpegState {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool cmyk = false;
};

JpegState* StateOf(j_common_ptr cinfo) { return reinterpret_cast<JpegState*>(cinfo); }

[[noreturn]] void OnError(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, StateOf(cinfo)->message);
  std::longjmp(StateOf(cinfo)->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  // Warnings are level -1; a premature end is the one that leaves a picture incomplete.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    std::snprintf(StateOf(cinfo)->message, sizeof StateOf(cinfo)->message, "more than %d scans", kMaxScans);
    std::longjmp(StateOf(cinfo)->jump, 1);
  }
}

bool ReadHeader(JpegState* st, const unsigned char* data, size_t size) {
  if (setjmp(st->jump)) return false;
  jpeg_create_decompress(&st->cinfo);
  st->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  st->cinfo.progress = &st->progress;
  jpeg_mem_src(&st->cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&st->cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif, for the orientation
  (void)jpeg_read_header(&st->cinfo, TRUE);
  return true;
}

bool Start(JpegState* st, unsigned denom) {
  if (setjmp(st->jump)) return false;
  st->cinfo.scale_num = 1;
  st->cinfo.scale_denom = denom;
  st->cmyk = st->cinfo.jpeg_color_space == JCS_CMYK || st->cinfo.jpeg_color_space == JCS_YCCK;
  st->cinfo.out_color_space = st->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  (void)jpeg_start_decompress(&st->cinfo);
  return true;
}

bool ReadRows(JpegState* st, unsigned char* row, PixelReducer* reducer) {
  if (setjmp(st->jump)) return false;
  const JDIMENSION w = st->cinfo.output_width;
  while (st->cinfo.output_scanline < st->cinfo.output_height) {
    const JDIMENSION y = st->cinfo.output_scanline;
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&st->cinfo, rows, 1) != 1) continue;
    if (st->cmyk) {
      // Adobe's inverted CMYK, as nearly every CMYK JPEG is written.
      for (JDIMENSION x = 0; x < w; ++x) {
        unsigned char* p = row + x * 4;
        const unsigned k = p[3];
        p[0] = static_cast<unsigned char>(p[0] * k / 255);
        p[1] = static_cast<unsigned char>(p[1] * k / 255);
        p[2] = static_cast<unsigned char>(p[2] * k / 255);
        p[3] = 255;
      }
    }
    reducer->AddRow(y, 0, 1, row, w);
  }
  return true;
}

}  // namespace

Result<RgbaImage> DecodeJpeg(std::string_view bytes, const ImageLimits& limits) {
  auto st = std::make_unique<JpegState>();
  st->cinfo.err = jpeg_std_error(&st->err);
  st->err.error_exit = OnError;
  st->err.emit_message = OnMessage;
  st->progress.progress_monitor = OnProgress;
  struct Closer {
    JpegState& st;
    ~Closer() { jpeg_destroy_decompress(&st.cinfo); }
  } closer{*st};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!ReadHeader(st.get(), data, bytes.size())) return std::unexpected(Corrupted("JPEG", st->message));
  const int64_t width = st->cinfo.image_width, height = st->cinfo.image_height;
  if (auto ok = CheckDimensions(width, height, limits); !ok) return std::unexpected(ok.error());
  // libjpeg's own scaling where the picture is reduced by at least as much anyway.
  const int64_t factor = ReductionFactor(width, height, limits.maxOutputPixels);
  unsigned denom = 1;
  for (unsigned d : {8u, 4u, 2u}) {
    if (factor >= d) {
      denom = d;
      break;
    }
  }
  if (!Start(st.get(), denom)) return std::unexpected(Corrupted("JPEG", st->message));
  if (st->cinfo.output_components != 4) return std::unexpected(Corrupted("JPEG", "unexpected colour layout"));
  PixelReducer reducer(st->cinfo.output_width, st->cinfo.output_height, limits.maxOutputPixels);
  std::vector<unsigned char> row(size_t{st->cinfo.output_width} * 4);
  if (!ReadRows(st.get(), row.data(), &reducer)) return std::unexpected(Corrupted("JPEG", st->message));
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = st->cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && orientation == 1) orientation = ExifOrientation({m->data, m->data_length});
  }
  return Oriented(reducer.Finish(), orientation);
}

}  // namespace kelpo::image_detail

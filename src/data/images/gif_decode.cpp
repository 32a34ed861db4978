// The first frame of a GIF through giflib, read record by record (DGifSlurp would read every
// frame): the logical screen and the frame are checked first, each line of the frame is
// mapped through its colour table and placed on the screen, interlaced or not.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/images/format_decoders.h"
#include "data/images/pixel_reducer.h"

namespace kelpo::image_detail {
namespace {

// Hands an in-memory GIF to giflib through a read callback and walks its records up to the first
// image. Extensions met on the way may set the transparent index, which is kept across turns of
// the loop until a frame uses it. Each line of that frame passes through one buffer of colour
// indices and one of RGBA before a PixelReducer takes it. The Source has to outlive the giflib
// handle, which reads through a pointer to it.
struct Source {
  const unsigned char* data;
  size_t size;
  size_t at = 0;
};

// Gives giflib what is left when it asks for more, and the short count tells it the data has
// ended: with 10 bytes, `at` 8 and a length of 5, it copies 2 and returns 2. `at` never passes
// `size`, so the subtraction cannot wrap.
int ReadGif(GifFileType* gif, GifByteType* out, int length) {
  auto* src = static_cast<Source*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(length < 0 ? 0 : length), src->size - src->at);
  std::memcpy(out, src->data + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

}  // namespace

Result<RgbaImage> DecodeGif(std::string_view bytes, const ImageLimits& limits) {
  Source src{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, ReadGif, &err);
  if (!gif) return std::unexpected(Corrupted("GIF", GifError(err)));
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      int ignored = 0;
      (void)DGifCloseFile(gif, &ignored);
    }
  } closer{gif};
  if (auto ok = CheckDimensions(gif->SWidth, gif->SHeight, limits); !ok) return std::unexpected(ok.error());

  // No index equals -1, so until an extension names one, no colour is transparent.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(Corrupted("GIF", "no frame"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      // `ext` points at a length byte followed by that many data bytes, so reading ext[4] needs a
      // length of at least 4.
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
      // A graphic control block: its flags' low bit says whether a colour index is transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
      // The remaining sub-blocks have to be read up to the null before the next record type can be
      // asked for.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
    const GifImageDesc& frame = gif->Image;
    if (auto ok = CheckDimensions(frame.Width, frame.Height, limits); !ok) return std::unexpected(ok.error());
    // A frame's own colour table takes precedence over the screen's.
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || !colours->Colors) return std::unexpected(Corrupted("GIF", "no colour table"));

    // Sized by the screen, not the frame: screen pixels the frame does not cover stay transparent,
    // and AddRow drops those that fall outside.
    PixelReducer reducer(gif->SWidth, gif->SHeight, limits.maxOutputPixels);
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    std::vector<uint8_t> rgba(static_cast<size_t>(frame.Width) * 4);
    auto place = [&](int row) {
      for (int x = 0; x < frame.Width; ++x) {
        const int index = line[static_cast<size_t>(x)];
        uint8_t* p = &rgba[static_cast<size_t>(x) * 4];
        // A line can hold an index past the end of a short table, such as 200 with 128 colours; it
        // is drawn as transparent instead of being looked up.
        if (index == transparent || index >= colours->ColorCount) {
          p[0] = p[1] = p[2] = p[3] = 0;
        } else {
          const GifColorType& c = colours->Colors[index];
          p[0] = c.Red;
          p[1] = c.Green;
          p[2] = c.Blue;
          p[3] = 255;
        }
      }
      reducer.AddRow(int64_t{frame.Top} + row, frame.Left, 1, rgba.data(), frame.Width);
    };
    auto readLine = [&]() { return DGifGetLine(gif, line.data(), frame.Width) != GIF_ERROR; };
    if (frame.Interlace) {
      // Interlaced lines arrive in four passes. For a height of 10 the rows are 0 8, then 4, then
      // 2 6, then 1 3 5 7 9, each exactly once.
      constexpr int kStart[] = {0, 4, 2, 1};
      constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
          if (!readLine()) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
          place(row);
        }
      }
    } else {
      for (int row = 0; row < frame.Height; ++row) {
        if (!readLine()) return std::unexpected(Corrupted("GIF", GifError(gif->Error)));
        place(row);
      }
    }
    return reducer.Finish();
  }
}

}  // namespace kelpo::image_detail

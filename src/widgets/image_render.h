// Turning a picture into what a terminal shows (through libchafa): cells of Unicode symbols
// with colours, drawn like any other cells, or the control sequence of a pixel form (kitty's
// graphics protocol, iTerm2's inline images, sixel) covering a block of cells.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/rgba_image.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/graphics_form.h"

namespace kelpo {

// The cells (columns, rows) a picture of `width` x `height` pixels takes when fitted into
// `cols` x `rows` cells of `cellW` x `cellH` pixels, its aspect ratio kept; small pictures
// are enlarged to fit. At least 1 x 1 while the area has room.
std::pair<int64_t, int64_t> FitPicture(int64_t width, int64_t height, int64_t cols, int64_t rows,
                                       int cellW, int cellH);

struct SymbolCell {
  char32_t ch = U' ';
  Color fg;
  Color bg;
};

struct SymbolPicture {
  int64_t cols = 0;
  int64_t rows = 0;
  std::vector<SymbolCell> cells;  // row after row

  const SymbolCell& At(int64_t col, int64_t row) const { return cells[static_cast<size_t>(row * cols + col)]; }
};

// `image` drawn in exactly `cols` x `rows` cells (FitPicture gives a size that keeps its
// aspect). With `colour` false the symbols carry the shapes alone, in the default colours.
SymbolPicture RenderSymbols(const RgbaImage& image, int64_t cols, int64_t rows, bool colour);

// The control sequence that draws `image` over `cols` x `rows` cells of `cellW` x `cellH`
// pixels in `form` (Kitty, Iterm or Sixel), starting at the cursor. Error for the other forms.
Result<std::string> RenderPixels(const RgbaImage& image, GraphicsForm form, int64_t cols, int64_t rows,
                                 int cellW, int cellH);

}  // namespace kelpo

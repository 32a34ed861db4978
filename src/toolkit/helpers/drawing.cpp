// Filling rectangles and writing text into a row of cells.
#include "toolkit/helpers/drawing.h"

#include <algorithm>

#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

void Fill(int64_t x1, int64_t y1, int64_t x2, int64_t y2, char32_t c, CellStyle style,
          Terminal& t) {
  // Cells off the screen are ignored by the terminal anyway; restricting the loops to the
  // visible part keeps a huge or far-away rectangle from costing time.
  const auto [width, height] = t.Size();
  const int64_t left = std::max<int64_t>(std::min(x1, x2), 0);
  const int64_t right = std::min<int64_t>(std::max(x1, x2), width - 1);
  const int64_t top = std::max<int64_t>(std::min(y1, y2), 0);
  const int64_t bottom = std::min<int64_t>(std::max(y1, y2), height - 1);
  for (int64_t x = left; x <= right; ++x) {
    for (int64_t y = top; y <= bottom; ++y) {
      t.SetContent(x, y, c, {}, style);
    }
  }
}

void DrawText(int64_t x, int64_t y, std::string_view s, CellStyle style, Terminal& t) {
  const std::u32string runes = DecodeUtf8(s);
  for (size_t i = 0; i < runes.size(); ++i) {
    t.SetContent(x + static_cast<int64_t>(i), y, runes[i], {}, style);
  }
}

}  // namespace kelpo::toolkit

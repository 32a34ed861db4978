// Filling rectangles and writing text into a row of cells.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal/cell_style.h"
#include "platform/terminal/terminal.h"

namespace kelpo::toolkit {

// Sets every cell of the rectangle (corners in either order) to c.
void Fill(int64_t x1, int64_t y1, int64_t x2, int64_t y2, char32_t c, CellStyle style,
          Terminal& t);
// Writes the decoded characters of s into row y from column x on, one per cell.
void DrawText(int64_t x, int64_t y, std::string_view s, CellStyle style, Terminal& t);

}  // namespace kelpo::toolkit

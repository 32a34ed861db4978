// Box outlines from a border rune set: plain or titled, hollow or filled.
#include "toolkit/helpers/borders.h"

#include <string>

#include "toolkit/helpers/drawing.h"

namespace kelpo::toolkit {

namespace {

// Padding short sets to this length keeps the fixed indexes 0 to 7 used below in range.
constexpr size_t kBorderRunes = 15;

// Right, bottom and left edges, then the four corners (corners last, so they win).
void SidesAndCorners(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const BorderRunes& set,
                     CellStyle style, Terminal& t) {
  // Fill takes its corners in either order, so in a box two rows high (y1 = 0, y2 = 1) the range 1
  // to 0 covers both corner rows, and only the later corner writes put the right runes there.
  Fill(x2, y1 + 1, x2, y2 - 1, set[2], style, t);
  Fill(x1 + 1, y2, x2 - 1, y2, set[4], style, t);
  Fill(x1, y1 + 1, x1, y2 - 1, set[6], style, t);
  t.SetContent(x1, y1, set[7], {}, style);
  t.SetContent(x2, y1, set[1], {}, style);
  t.SetContent(x1, y2, set[5], {}, style);
  t.SetContent(x2, y2, set[3], {}, style);
}

}  // namespace

BorderRunes ValidateBorder(const BorderRunes& set) {
  BorderRunes out = set;
  if (out.size() < kBorderRunes) out.resize(kBorderRunes, U' ');
  return out;
}

void Border(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const BorderRunes& set,
            CellStyle style, Terminal& t) {
  const BorderRunes runes = ValidateBorder(set);
  Fill(x1 + 1, y1, x2 - 1, y1, runes[0], style, t);
  SidesAndCorners(x1, y1, x2, y2, runes, style, t);
}

void BorderFilled(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const BorderRunes& set,
                  CellStyle style, Terminal& t) {
  Border(x1, y1, x2, y2, set, style, t);
  // With corners (0, 0) and (4, 3) this blanks columns 1 to 3 of rows 1 and 2, inside the outline.
  Fill(x1 + 1, y1 + 1, x2 - 1, y2 - 1, U' ', style, t);
}

void TitledBorder(int64_t x1, int64_t y1, int64_t x2, int64_t y2, std::string_view title,
                  const BorderRunes& set, CellStyle style, Terminal& t) {
  if (title.empty()) {
    Border(x1, y1, x2, y2, set, style, t);
    return;
  }
  // Padded here because this path draws the top edge itself instead of going through Border.
  const BorderRunes runes = ValidateBorder(set);
  std::string shown(title);
  int64_t len = static_cast<int64_t>(shown.size());
  const int64_t keep = x2 - x1 - 5;
  // Shortening leaves one edge cell before the right corner. With x1 = 0 and x2 = 12, a 20-letter
  // ASCII title keeps 7 letters plus the dots, takes columns 1 to 10 and leaves column 11 to the
  // edge rune.
  if (len > x2 - x1 - 2 && keep > 0) {
    shown = shown.substr(0, static_cast<size_t>(keep)) + "...";
    len = x2 - x1 - 2;
  }
  DrawText(x1 + 1, y1, shown, style, t);
  Fill(x1 + len + 1, y1, x2 - 1, y1, runes[0], style, t);
  SidesAndCorners(x1, y1, x2, y2, runes, style, t);
}

void TitledBorderFilled(int64_t x1, int64_t y1, int64_t x2, int64_t y2, std::string_view title,
                        const BorderRunes& set, CellStyle style, Terminal& t) {
  TitledBorder(x1, y1, x2, y2, title, set, style, t);
  Fill(x1 + 1, y1 + 1, x2 - 1, y2 - 1, U' ', style, t);
}

}  // namespace kelpo::toolkit

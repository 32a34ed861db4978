// Border rune sets and the box helpers (plain or titled, hollow or filled).
// Corners are inclusive cells; nothing is clipped (the terminal ignores off-screen cells).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/cell_style.h"
#include "platform/terminal/terminal.h"

namespace kelpo::toolkit {

// Fifteen runes: 0-7 clockwise from the top edge (top, top-right, right, bottom-right,
// bottom, bottom-left, left, top-left), 8-14 the junction pieces.
using BorderRunes = std::u32string;

inline const BorderRunes BRD_SIMPLE = U"─┐│┘─└│┌├─┤┬│┴┼";
inline const BorderRunes BRD_CSIMPLE = U"─╮│╯─╰│╭├─┤┬│┴┼";

// The set padded with spaces to at least 15 runes.
BorderRunes ValidateBorder(const BorderRunes& set);
void Border(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const BorderRunes& set,
            CellStyle style, Terminal& t);
void BorderFilled(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const BorderRunes& set,
                  CellStyle style, Terminal& t);
void TitledBorder(int64_t x1, int64_t y1, int64_t x2, int64_t y2, std::string_view title,
                  const BorderRunes& set, CellStyle style, Terminal& t);
void TitledBorderFilled(int64_t x1, int64_t y1, int64_t x2, int64_t y2, std::string_view title,
                        const BorderRunes& set, CellStyle style, Terminal& t);

}  // namespace kelpo::toolkit

// Colour mapping: from a CellStyle colour to the colour number a terminal with a
// given number of colours understands.
#pragma once

#include <cstdint>

#include "platform/terminal/cell_style.h"

namespace kelpo {

// The xterm palette's RGB value of palette colour `index` (0-255).
uint32_t PaletteRgb(int index);

// The palette colour nearest to `rgb` on a terminal with `colors` colours: among
// the 240 fixed colours (16-255) when there are 256 or more, else among the first
// `colors` (at most 16).
int NearestPaletteColor(uint32_t rgb, int colors);

// The curses colour number of `c` on a terminal with `colors` colours; -1 means
// the terminal's default colour (also for every colour on a terminal without
// colours). Bright colours 8-15 fall back to their base colour below 16 colours;
// a terminal with 2^24 colours takes RGB values directly.
int CursesColor(Color c, int colors);

// Whether the NO_COLOR convention asks for no colours: `value`, the variable's value, is
// set and not empty. Attributes (bold, reverse, dim, ...) stay.
bool NoColorRequested(const char* value);

}  // namespace kelpo

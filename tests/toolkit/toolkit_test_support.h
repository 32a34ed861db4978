// Small helpers shared by the widget tests: key events and a terminal whose untouched cells
// show as dots.
#pragma once

#include <cstdint>

#include "platform/terminal/events.h"
#include "platform/terminal/sim_terminal.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo::toolkit {

inline KeyEvent Rune(char32_t r, int64_t mods = ModNone) { return KeyEvent(KeyRune, r, mods); }
inline KeyEvent Code(int64_t code, int64_t mods = ModNone) { return KeyEvent(code, 0, mods); }

// A terminal whose every cell holds '.', so untouched cells show in row texts.
class Dotted : public SimulationTerminal {
 public:
  Dotted(int64_t w, int64_t h) : SimulationTerminal(w, h) {
    Fill(0, 0, w - 1, h - 1, U'.', CellStyle(), *this);
  }
};

}  // namespace kelpo::toolkit

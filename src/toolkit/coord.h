// Coord: an integer pair used as a position (X column, Y row) or a size (X width, Y height).
#pragma once

#include <cstdint>

#include "platform/terminal/events.h"

namespace kelpo {
class Terminal;
}

namespace kelpo::toolkit {

class Widget;

struct Coord {
  int64_t X = 0;
  int64_t Y = 0;

  Coord Add(Coord o) const { return {X + o.X, Y + o.Y}; }
  // Draws `w` shifted by this coordinate; afterwards `w` reports its old position again.
  void DrawOffset(Widget& w, kelpo::Terminal& t) const;
  // A resize event of width X and height Y, stamped now.
  kelpo::ResizeEvent ResizeEvent() const { return kelpo::NewResizeEvent(X, Y); }

  bool operator==(const Coord&) const = default;
};

}  // namespace kelpo::toolkit

/*
 * Lends a widget a shifted position for one Draw call, then puts the old one back.
 */
#include "toolkit/coord.h"

#include "toolkit/widget.h"

namespace kelpo::toolkit {

void Coord::DrawOffset(Widget& w, kelpo::Terminal& t) const {
  const Coord p0 = w.GetPos();
  w.SetPos(Add(p0));
  w.Draw(t);
  w.SetPos(p0);
}

}  // namespace kelpo::toolkit

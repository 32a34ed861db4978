// HelpOverlay: sizing and drawing the box.
#include "widgets/help_overlay.h"

#include <algorithm>

#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo {

// Sizes and draws a framed box of text lines from whatever the terminal measures at that moment.
// The box starts hidden, SetLines stores its texts, and Draw works out x, y, w and h afresh on
// each visible call, so nothing has to be told about a resize. Until SetLines has run there are no
// lines and Draw leaves the screen alone.
std::shared_ptr<HelpOverlay> NewHelpOverlay(const std::string& id, CellStyle style) {
  auto o = std::make_shared<HelpOverlay>();
  o->Init(id, style);
  return o;
}

void HelpOverlay::Init(const std::string& newId, CellStyle newStyle) {
  WidgetBase::Init(newId, newStyle);
  // Set after the base Init, so the box stays hidden whatever that call did to the flag.
  visible = false;
}

void HelpOverlay::SetLines(std::string title, std::vector<std::string> lines, std::string more) {
  title_ = std::move(title);
  lines_ = std::move(lines);
  more_ = std::move(more);
}

void HelpOverlay::Draw(Terminal& t) {
  if (!visible) return;
  const auto [termW, termH] = t.Size();
  const auto count = static_cast<int64_t>(lines_.size());
  const int64_t longest = toolkit::Longest(lines_);
  // Two columns when one is taller than the screen and two fit side by side.
  const int64_t rowsFree = termH - 3;
  const int64_t columns = count > rowsFree && 2 * longest + 3 <= termW - 4 ? 2 : 1;
  const int64_t perColumn = (count + columns - 1) / columns;
  const int64_t wanted = std::max<int64_t>(columns * longest + (columns - 1) * 3,
                                           static_cast<int64_t>(title_.size()) + 2);
  // A box too wide for a margin on both sides takes the whole width, so that its edges
  // never stand beside the edges of the panes behind it.
  const int64_t innerW = wanted > termW - 4 ? termW - 2 : wanted;
  const int64_t innerH = std::min<int64_t>(perColumn, rowsFree);
  if (innerW <= 0 || innerH <= 0) return;
  x = (termW - innerW - 2) / 2;
  y = std::max<int64_t>((termH - innerH - 2) / 2, 1);
  w = innerW + 2;
  h = innerH + 2;
  toolkit::TitledBorderFilled(x, y, x + w - 1, y + h - 1, title_, toolkit::BRD_SIMPLE, style, t);
  // Lines that do not fit give their place to a note saying how many are left out.
  const int64_t shown = columns == 1 && count > innerH ? innerH - 1 : count;
  if (shown < count) {
    const std::string note = "... " + std::to_string(count - shown) + " " + more_;
    toolkit::DrawText(x + 1, y + innerH, std::string_view(note).substr(0, static_cast<size_t>(innerW)),
                      style.Dim(true), t);
  }
  for (int64_t i = 0; i < shown; ++i) {
    const int64_t column = i / perColumn;
    const int64_t row = i % perColumn;
    if (row >= innerH) continue;
    const int64_t left = column * (longest + 3);
    const int64_t room = innerW - left;
    if (room <= 0) continue;
    std::string_view line = lines_[static_cast<size_t>(i)];
    if (static_cast<int64_t>(line.size()) > room) line = line.substr(0, static_cast<size_t>(room));
    toolkit::DrawText(x + 1 + left, y + 1 + row, line, style, t);
  }
}

}  // namespace kelpo

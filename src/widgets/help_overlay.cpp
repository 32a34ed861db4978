// HelpOverlay: sizing and drawing the box.
#include "widgets/help_overlay.h"

#include <algorithm>

#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo {

std::shared_ptr<HelpOverlay> NewHelpOverlay(const std::string& id, CellStyle style) {
  auto o = std::make_shared<HelpOverlay>();
  o->Init(id, style);
  return o;
}

void HelpOverlay::Init(const std::string& newId, CellStyle newStyle) {
  WidgetBase::Init(newId, newStyle);
  visible = false;
}

void HelpOverlay::SetLines(std::string title, std::vector<std::string> lines) {
  title_ = std::move(title);
  lines_ = std::move(lines);
}

void HelpOverlay::Draw(Terminal& t) {
  if (!visible) return;
  const auto [termW, termH] = t.Size();
  const int64_t innerW = std::min<int64_t>(
      std::max<int64_t>(toolkit::Longest(lines_), static_cast<int64_t>(title_.size()) + 2),
      termW - 4);
  const int64_t innerH = std::min<int64_t>(static_cast<int64_t>(lines_.size()), termH - 3);
  if (innerW <= 0 || innerH <= 0) return;
  x = (termW - innerW - 2) / 2;
  y = std::max<int64_t>((termH - innerH - 2) / 2, 1);
  w = innerW + 2;
  h = innerH + 2;
  toolkit::TitledBorderFilled(x, y, x + w - 1, y + h - 1, title_, toolkit::BRD_SIMPLE, style, t);
  for (int64_t i = 0; i < innerH; ++i) {
    std::string_view line = lines_[static_cast<size_t>(i)];
    if (static_cast<int64_t>(line.size()) > innerW) line = line.substr(0, static_cast<size_t>(innerW));
    toolkit::DrawText(x + 1, y + 1 + i, line, style, t);
  }
}

}  // namespace kelpo

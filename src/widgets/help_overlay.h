// HelpOverlay: a framed box of help lines drawn over the middle of the screen; the owner
// closes it on the next key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace kelpo {

class HelpOverlay : public toolkit::WidgetBase {
 public:
  void Init(const std::string& newId, CellStyle newStyle) override;
  // Centred on the terminal, as large as the lines need and the screen allows: in two
  // columns when one is too tall and two fit. Lines are cut at the box's edge; lines that
  // find no row give their place to "... <n> <more>".
  void Draw(Terminal& t) override;
  void SetLines(std::string title, std::vector<std::string> lines,
                std::string more = "more lines");
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::string title_;
  std::vector<std::string> lines_;
  std::string more_;
};

std::shared_ptr<HelpOverlay> NewHelpOverlay(const std::string& id, CellStyle style);

}  // namespace kelpo

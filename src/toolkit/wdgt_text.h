// Text: a fixed block of lines drawn one per row from the widget's top-left cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/layout_flags.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class Text : public WidgetBase {
 public:
  void Init(const std::string& id, CellStyle style) override;

  // Stores the text and splits it into lines at line feeds; the empty text has no lines.
  void SetText(const std::string& s);
  const std::string& GetText() const { return text; }
  const std::vector<std::string>& GetMessage() const { return message; }

  void AddFlag(LayoutFlag f) { flags = flags | f; }
  void RemoveFlag(LayoutFlag f) { flags = flags & ~int64_t{f}; }
  LayoutFlag GetFlags() const { return flags; }

  // Each line at (x, y + i); nothing else is painted and nothing is clipped.
  void Draw(Terminal& t) override;
  // Byte length of the longest line.
  int64_t MinW() const override;
  int64_t MinH() const override;
  int64_t WantH() const override;
  // Same as MinW: a text wants exactly its longest line.
  int64_t WantW() const override;

 private:
  std::string text;
  std::vector<std::string> message;
  LayoutFlag flags = 0;
};

using TextPtr = std::shared_ptr<Text>;

TextPtr NewText(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

// Text: a fixed block of lines drawn one per row from the widget's top-left cell.
#include "toolkit/wdgt_text.h"

#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

// Cuts the text into lines once, when it is set, so that drawing and the size queries only read
// the stored lines. The wanted and minimum sizes follow this content, not the size a resize
// stored. Init resets the flags and key map but leaves any text in place.
void Text::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = false;
  keyMap = BlankKeyMap();
}

void Text::SetText(const std::string& s) {
  text = s;
  message.clear();
  if (s.empty()) return;
  size_t start = 0;
  while (true) {
    const size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      // What follows the last line feed is a line even when empty: "a\n" gives "a" and "", a
      // height of 2.
      message.push_back(s.substr(start));
      break;
    }
    message.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

void Text::Draw(Terminal& t) {
  if (!visible) return;
  for (size_t i = 0; i < message.size(); ++i) {
    DrawText(x, y + static_cast<int64_t>(i), message[i], style, t);
  }
}

int64_t Text::MinW() const { return Longest(message); }

int64_t Text::MinH() const { return static_cast<int64_t>(message.size()); }

int64_t Text::WantH() const { return static_cast<int64_t>(message.size()); }

int64_t Text::WantW() const { return Longest(message); }

TextPtr NewText(const std::string& id, CellStyle style) {
  auto t = std::make_shared<Text>();
  t->Init(id, style);
  return t;
}

}  // namespace kelpo::toolkit

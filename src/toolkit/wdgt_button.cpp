// Button drawing in its one-row, two-row and boxed forms, and pressing with Enter.
#include "toolkit/wdgt_button.h"

#include <algorithm>

#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

namespace {

// Returning false reports the key as not consumed, so Enter on a button without an action stays
// available to the caller.
bool DoNothing() { return false; }

// The first n bytes of s (none for n <= 0).
std::string_view FirstBytes(std::string_view s, int64_t n) {
  if (n <= 0) return {};
  return s.substr(0, std::min<size_t>(s.size(), static_cast<size_t>(n)));
}

std::string Repeat(std::string_view piece, int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; ++i) out += piece;
  return out;
}

int64_t Cells(std::string_view s) { return static_cast<int64_t>(DecodeUtf8(s).size()); }

}  // namespace

ButtonPtr NewButton(const std::string& id, CellStyle style) {
  auto b = std::make_shared<Button>();
  b->Init(id, style);
  return b;
}

void Button::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = true;
  onPressed = DoNothing;
  // The binding reads onPressed when Enter arrives, so a later SetOnPressed takes effect without
  // rebuilding the key map.
  keyMap = NewKeyMap({NewKey(BuildEK(KeyEnter), [this](const KeyEvent&) { return onPressed(); })});
}

void Button::SetOnPressed(PressAction action) {
  // Once Init has run, onPressed is kept non-empty, because calling an empty std::function throws.
  onPressed = action ? std::move(action) : PressAction(DoNothing);
}

bool Button::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  return keyMap.Handle(ev);
}

void Button::Draw(Terminal& t) {
  if (!visible) return;
  const CellStyle s = style.Dim(!active);
  // A height other than 1 or 2, zero included, gets the box, which spans three rows whatever h
  // says.
  if (h == 1) {
    DrawOneRow(t, s);
  } else if (h == 2) {
    DrawTwoRows(t, s);
  } else {
    DrawBox(t, s);
  }
}

void Button::DrawOneRow(Terminal& t, CellStyle s) const {
  // Brackets need two cells beyond the label. For "Ok" (len 2), w = 6 centres it in 4 cells
  // between brackets, w = 4 gives "[Ok]", w = 3 the bare label and w = 1 just "O".
  const auto len = static_cast<int64_t>(label.size());
  std::string row;
  if (w > len + 2) {
    row = "[" + Center(label, w - 2) + "]";
  } else if (w == len + 2) {
    row = "[" + label + "]";
  } else if (w >= len) {
    row = label;
  } else {
    row = std::string(FirstBytes(label, w));
  }
  DrawText(x, y, row, s, t);
}

void Button::DrawTwoRows(Terminal& t, CellStyle s) const {
  const auto len = static_cast<int64_t>(label.size());
  std::string top;
  // Corners appear only on an exact fit: "Ok" at w = 4 gives "╭Ok╮" over "╰──╯", while w = 5 gives
  // the bare label over "╰╯".
  if (w == len + 2) {
    top = "╭" + label + "╮";
  } else if (w < len) {
    top = std::string(FirstBytes(label, w));
  } else {
    top = label;
  }
  DrawText(x, y, top, s, t);
  // The bottom edge has as many cells as the top row; a top row of one cell gets a
  // single edge piece, an empty one none.
  const int64_t cells = Cells(top);
  std::string bottom;
  if (cells >= 2) {
    bottom = "╰" + Repeat("─", cells - 2) + "╯";
  } else if (cells == 1) {
    bottom = "─";
  }
  DrawText(x, y + 1, bottom, s, t);
}

void Button::DrawBox(Terminal& t, CellStyle s) const {
  // Widths below 3 leave no room for two sides and a caption, so a fixed mark is drawn; past these
  // checks w - 2 is at least 1.
  if (w <= 1) {
    DrawText(x, y, "╬", s, t);
    return;
  }
  if (w == 2) {
    DrawText(x, y, "[]", s, t);
    return;
  }
  const std::string edge = Repeat("─", w - 2);
  DrawText(x, y, "╭" + edge + "╮", s, t);
  DrawText(x, y + 1, "│" + Center(label, w - 2) + "│", s, t);
  DrawText(x, y + 2, "╰" + edge + "╯", s, t);
}

}  // namespace kelpo::toolkit

// PromptLine: editing keys and drawing.
#include "widgets/prompt_line.h"

#include "core/utf8.h"

namespace kelpo {

// Edits one UTF-8 string at its end, a key at a time, and draws the tail that fits. After Accepted
// the text stays for the caller to read; after Cancelled it is gone.
void PromptLine::Open(std::string text) {
  text_ = std::move(text);
  open_ = true;
}

PromptLine::Outcome PromptLine::HandleKey(const KeyEvent& ev) {
  switch (ev.Key()) {
    case KeyEnter:
      open_ = false;
      return Outcome::Accepted;
    case KeyEsc:
      Clear();
      return Outcome::Cancelled;
    case KeyBackspace:
    case KeyBackspace2: {
      // Remove one whole character.
      while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) {
        text_.pop_back();
      }
      // The loop has dropped the continuation bytes, so this takes the lead byte: for é (C3 A9),
      // A9 goes above and C3 here.
      if (!text_.empty()) text_.pop_back();
      return Outcome::Edited;
    }
    case KeyCtrlU:
      text_.clear();
      return Outcome::Edited;
    case KeyRune:
      if ((ev.Modifiers() & (ModCtrl | ModAlt | ModMeta)) == 0 && ev.Rune() >= 0x20) {
        AppendUtf8(text_, ev.Rune());
      }
      return Outcome::Edited;
    default:
      return Outcome::Edited;
  }
}

void PromptLine::Draw(Terminal& t, int64_t x, int64_t y, int64_t width, std::string_view prefix,
                      CellStyle style) const {
  if (width <= 0) return;
  std::u32string chars = DecodeUtf8(prefix);
  const std::u32string typed = DecodeUtf8(text_);
  // An open prompt keeps one cell for the cursor: width 10 with a one-character prefix leaves 8,
  // so a text of 12 characters loses its first 4.
  const int64_t room = width - static_cast<int64_t>(chars.size()) - (open_ ? 1 : 0);
  if (room <= 0) return;
  const auto shown = static_cast<int64_t>(typed.size());
  chars += shown > room ? typed.substr(static_cast<size_t>(shown - room)) : typed;
  int64_t col = 0;
  for (char32_t c : chars) t.SetContent(x + col++, y, c, {}, style);
  if (open_) t.SetContent(x + col, y, U' ', {}, style.Reverse(true));
}

}  // namespace kelpo

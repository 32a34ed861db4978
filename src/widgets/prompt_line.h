// PromptLine: a one-line text entry for filters and searches, typed after a "/" and drawn
// over a frame's bottom edge. While it is open it takes every key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/cell_style.h"
#include "platform/terminal/events.h"
#include "platform/terminal/terminal.h"

namespace kelpo {

class PromptLine {
 public:
  enum class Outcome {
    Edited,     // the text changed (or the key was taken without changing it)
    Accepted,   // Enter: the prompt closed, the text is kept
    Cancelled,  // Esc: the prompt closed, the text is emptied
  };

  // Opens the prompt with `text` to edit, the cursor at its end.
  void Open(std::string text);
  bool IsOpen() const { return open_; }
  const std::string& Text() const { return text_; }
  void Clear() {
    text_.clear();
    open_ = false;
  }

  // Printable characters are inserted; Backspace removes the character before the end,
  // Ctrl-U the whole text; Enter accepts, Esc cancels. Every other key is taken and ignored.
  Outcome HandleKey(const KeyEvent& ev);

  // Draws `prefix`, the text and, while open, a reversed cursor cell, from (x, y), at most
  // `width` cells: when longer, the end of the text is kept in view.
  void Draw(Terminal& t, int64_t x, int64_t y, int64_t width, std::string_view prefix,
            CellStyle style) const;

 private:
  std::string text_;
  bool open_ = false;
};

}  // namespace kelpo

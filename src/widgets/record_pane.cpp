// RecordPane: scrolling keys, the search, and drawing of the rows and columns on screen.
#include "widgets/record_pane.h"

#include <algorithm>

#include "core/utf8.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo {

using toolkit::BuildEK;
using toolkit::BuildEKr;
using toolkit::NewKey;

JsonPalette ColourPalette(CellStyle base) {
  auto fg = [&](uint32_t c) { return base.Foreground(Color::Palette(c)); };
  return JsonPalette{
      .key = fg(6),
      .string = fg(2),
      .number = fg(5),
      .literal = fg(1),
      .link = fg(4).Underline(true),
      .blob = fg(7).Bold(true),
      .header = base.Bold(true),
  };
}

JsonPalette PlainPalette(CellStyle base) {
  return JsonPalette{base, base, base, base, base, base, base};
}

std::shared_ptr<RecordPane> NewRecordPane(const std::string& id, CellStyle style) {
  auto p = std::make_shared<RecordPane>();
  p->Init(id, style);
  return p;
}

void RecordPane::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = true;
  palette_ = ColourPalette(style);
  auto act = [](auto fn) {
    return [fn](const KeyEvent&) {
      (void)fn();
      return true;
    };
  };
  auto vim = [this](auto fn) {
    return [this, fn](const KeyEvent&) {
      if (!vimMode_) return false;
      (void)fn();
      return true;
    };
  };
  auto page = [this] { return std::max<int64_t>(DocumentRows() - 1, 1); };
  auto half = [this] { return std::max<int64_t>(DocumentColumns() / 2, 1); };
  auto left = [this, half] {
    if (!ScrollSideways(-half()) && onBack_) onBack_();
    return true;
  };
  keyMap = toolkit::NewKeyMap({
      NewKey(BuildEK(KeyUp), act([this] { return ScrollBy(-1); })),
      NewKey(BuildEK(KeyDown), act([this] { return ScrollBy(1); })),
      NewKey(BuildEK(KeyPgUp), act([this, page] { return ScrollBy(-page()); })),
      NewKey(BuildEK(KeyPgDn), act([this, page] { return ScrollBy(page()); })),
      NewKey(BuildEK(KeyHome), act([this] { return ScrollTo(0); })),
      NewKey(BuildEK(KeyEnd), act([this] { return ScrollTo(INT64_MAX); })),
      NewKey(BuildEK(KeyLeft), act(left)),
      NewKey(BuildEKr(U'q'),
             [this](const KeyEvent&) {
               if (!onBack_) return false;
               onBack_();
               return true;
             }),
      NewKey(BuildEK(KeyRight), act([this, half] { return ScrollSideways(half()); })),
      NewKey(BuildEKr(U'/'),
             [this](const KeyEvent&) {
               prompt_.Open("");
               return true;
             }),
      NewKey(BuildEKr(U'n'), act([this] { return NextMatch(true); })),
      NewKey(BuildEKr(U'N'), act([this] { return NextMatch(false); })),
      NewKey(BuildEKr(U'j'), vim([this] { return ScrollBy(1); })),
      NewKey(BuildEKr(U'k'), vim([this] { return ScrollBy(-1); })),
      NewKey(BuildEKr(U'h'), vim(left)),
      NewKey(BuildEKr(U'l'), vim([this, half] { return ScrollSideways(half()); })),
      NewKey(BuildEKr(U'g'), vim([this] { return ScrollTo(0); })),
      NewKey(BuildEKr(U'G'), vim([this] { return ScrollTo(INT64_MAX); })),
      NewKey(BuildEK(KeyCtrlB), vim([this, page] { return ScrollBy(-page()); })),
      NewKey(BuildEK(KeyCtrlF), vim([this, page] { return ScrollBy(page()); })),
  });
}

void RecordPane::SetDocument(std::string title, std::vector<std::string> header,
                             std::shared_ptr<const JsonDocument> doc) {
  title_ = std::move(title);
  header_ = std::move(header);
  doc_ = std::move(doc);
  message_.clear();
  top_ = 0;
  left_ = 0;
  FindMatches();
}

void RecordPane::SetMessage(std::string title, std::vector<std::string> header,
                            std::string message) {
  SetDocument(std::move(title), std::move(header), nullptr);
  message_ = std::move(message);
}

void RecordPane::Clear() { SetMessage("", {}, ""); }

int64_t RecordPane::DocumentRows() const {
  return std::max<int64_t>(h - 1 - static_cast<int64_t>(header_.size()), 0);
}

void RecordPane::ClampScroll() {
  const int64_t lines = doc_ ? doc_->LineCount() : 0;
  top_ = std::clamp<int64_t>(top_, 0, std::max<int64_t>(lines - DocumentRows(), 0));
  const int64_t widest = doc_ ? doc_->WidestColumns() : 0;
  left_ = std::clamp<int64_t>(left_, 0, std::max<int64_t>(widest - DocumentColumns(), 0));
}

bool RecordPane::ScrollBy(int64_t lines) {
  const int64_t was = top_;
  top_ = lines > 0 && top_ > INT64_MAX - lines ? INT64_MAX : top_ + lines;
  ClampScroll();
  return top_ != was;
}

bool RecordPane::ScrollTo(int64_t line) {
  const int64_t was = top_;
  top_ = line;
  ClampScroll();
  return top_ != was;
}

bool RecordPane::ScrollSideways(int64_t columns) {
  const int64_t was = left_;
  left_ += columns;
  ClampScroll();
  return left_ != was;
}

void RecordPane::FindMatches() {
  matches_.clear();
  current_ = -1;
  if (doc_ && !query_.empty()) matches_ = FindAll(doc_->Text(), query_, kMaxMatches);
}

void RecordPane::Search(std::string query) {
  query_ = std::move(query);
  FindMatches();
  if (matches_.empty() || !doc_) return;
  // The first match on or after the top line.
  const size_t from = doc_->LineStart(std::min<int64_t>(top_, doc_->LineCount() - 1));
  auto it = std::lower_bound(matches_.begin(), matches_.end(), from);
  current_ = it == matches_.end() ? 0 : it - matches_.begin();
  ShowMatch();
}

bool RecordPane::NextMatch(bool forward) {
  if (matches_.empty()) return false;
  const auto n = static_cast<int64_t>(matches_.size());
  if (current_ < 0) {
    current_ = forward ? 0 : n - 1;
  } else {
    current_ = ((forward ? current_ + 1 : current_ - 1) % n + n) % n;
  }
  ShowMatch();
  return true;
}

void RecordPane::ShowMatch() {
  if (!doc_ || current_ < 0) return;
  const size_t at = matches_[static_cast<size_t>(current_)];
  const int64_t line = doc_->LineOf(at);
  const int64_t rows = std::max<int64_t>(DocumentRows(), 1);
  if (line < top_ || line >= top_ + rows) top_ = line - rows / 3;
  // Columns: bring the match into view when it lies beside the window.
  const std::string_view text = doc_->Line(line);
  const size_t inLine = at - doc_->LineStart(line);
  int64_t col = 0;
  for (size_t i = 0; i < inLine && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++col;
  }
  const int64_t cols = std::max<int64_t>(DocumentColumns(), 1);
  const auto length = static_cast<int64_t>(query_.size());
  if (col < left_ || col + length > left_ + cols) left_ = std::max<int64_t>(col - cols / 3, 0);
  ClampScroll();
}

bool RecordPane::HandleKey(const KeyEvent& ev) {
  if (!active || !focusable) return false;
  if (prompt_.IsOpen()) {
    if (prompt_.HandleKey(ev) == PromptLine::Outcome::Accepted) {
      std::string query = prompt_.Text();
      prompt_.Clear();
      if (!query.empty()) Search(std::move(query));
    }
    return true;
  }
  return keyMap.Handle(ev);
}

namespace {
// More marks on one character than any script needs are not drawn.
constexpr size_t kMaxMarksPerCell = 4;
}  // namespace

void RecordPane::DrawLine(Terminal& t, int64_t line, int64_t row, int64_t width) const {
  const std::string_view text = doc_->Line(line);
  const std::span<const JsonToken> tokens = doc_->Tokens(line);
  const size_t lineStart = doc_->LineStart(line);
  const CellStyle base = active ? style : style.Dim(true);
  auto dim = [this](CellStyle s) { return active ? s : s.Dim(true); };

  // Skip the columns left of the window: at once on a line of one-byte characters. A wide
  // character cut by the left edge leaves its second column blank; marks combining with a
  // character left of the window go with it.
  size_t i = 0;
  int64_t col = 0;
  const bool oneByteChars = doc_->LineChars(line) == static_cast<int64_t>(text.size());
  if (oneByteChars) {
    i = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(text.size())));
  } else {
    int64_t skipped = 0;
    while (i < text.size()) {
      size_t next = i;
      const int cw = t.CellWidth(DecodeUtf8At(text, next));
      if (cw > 0 && skipped >= left_) break;
      skipped += cw;
      i = next;
    }
    col = std::max<int64_t>(skipped - left_, 0);
  }

  const size_t qlen = query_.size();
  auto match = std::lower_bound(matches_.begin(), matches_.end(),
                                lineStart + i >= qlen ? lineStart + i - qlen + 1 : 0);
  size_t tok = 0;
  // A cell is set once the characters that combine with it are known.
  struct Pending {
    int64_t col = -1;
    char32_t c = 0;
    std::u32string marks;
    CellStyle style;
  } pending;
  auto flush = [&] {
    if (pending.col >= 0) t.SetContent(x + 1 + pending.col, y + 1 + row, pending.c, pending.marks, pending.style);
    pending.col = -1;
    pending.marks.clear();
  };
  while (i < text.size()) {
    const size_t at = i;
    const char32_t c = DecodeUtf8At(text, i);
    const int cw = oneByteChars ? 1 : t.CellWidth(c);
    if (cw == 0) {
      if (pending.col >= 0 && pending.marks.size() < kMaxMarksPerCell) pending.marks.push_back(c);
      continue;
    }
    if (col + cw > width) break;
    while (tok < tokens.size() && tokens[tok].start + tokens[tok].length <= at) ++tok;
    CellStyle s = base;
    if (tok < tokens.size() && tokens[tok].start <= at) {
      switch (tokens[tok].kind) {
        case JsonTokenKind::Key: s = dim(palette_.key); break;
        case JsonTokenKind::String: s = dim(palette_.string); break;
        case JsonTokenKind::Number: s = dim(palette_.number); break;
        case JsonTokenKind::Literal: s = dim(palette_.literal); break;
        case JsonTokenKind::Link: s = dim(palette_.link); break;
        case JsonTokenKind::Blob: s = dim(palette_.blob); break;
      }
    }
    const size_t abs = lineStart + at;
    while (match != matches_.end() && *match + qlen <= abs) ++match;
    if (match != matches_.end() && *match <= abs) {
      const bool isCurrent = current_ >= 0 && *match == matches_[static_cast<size_t>(current_)];
      s = s.Reverse(true).Bold(isCurrent);
    }
    flush();
    pending.col = col;
    pending.c = c;
    pending.style = s;
    col += cw;
  }
  flush();
}

void RecordPane::Draw(Terminal& t) {
  if (!visible) return;
  ClampScroll();
  const CellStyle s = active ? style : style.Dim(true);
  std::string title = title_;
  const int64_t rows = DocumentRows();
  if (doc_ && doc_->LineCount() > rows && rows > 0) {
    const int64_t last = std::min<int64_t>(top_ + rows, doc_->LineCount());
    title += " " + std::to_string(top_ + 1) + "-" + std::to_string(last) + "/" +
             std::to_string(doc_->LineCount());
  }
  toolkit::TitledBorderFilled(x, y, x + w, y + h, title, toolkit::BRD_SIMPLE, s, t);
  const int64_t width = w - 1;
  if (width <= 0) return;

  const auto headerRows = static_cast<int64_t>(header_.size());
  const CellStyle headerStyle = active ? palette_.header : palette_.header.Dim(true);
  for (int64_t r = 0; r < headerRows && r < h - 1; ++r) {
    std::string_view line = header_[static_cast<size_t>(r)];
    toolkit::DrawText(x + 1, y + 1 + r, line.substr(0, std::min<size_t>(line.size(), width)),
                      headerStyle, t);
  }
  if (doc_) {
    for (int64_t r = 0; r < rows && top_ + r < doc_->LineCount(); ++r) {
      DrawLine(t, top_ + r, headerRows + r, width);
    }
  } else if (!message_.empty() && rows > 0) {
    std::string_view line = message_;
    toolkit::DrawText(x + 1, y + 1 + headerRows,
                      line.substr(0, std::min<size_t>(line.size(), width)), s, t);
  }

  // The bottom edge: the search being typed, or the last search and where it stands.
  if (prompt_.IsOpen()) {
    prompt_.Draw(t, x + 1, y + h, width - 1, "/", s);
  } else if (!query_.empty()) {
    std::string status = "/" + query_ + " ";
    if (matches_.empty()) {
      status += "(no match)";
    } else {
      status += "(" + (current_ >= 0 ? std::to_string(current_ + 1) : std::string("-")) + "/" +
                std::to_string(matches_.size()) + (matches_.size() >= kMaxMatches ? "+" : "") +
                ")";
    }
    toolkit::DrawText(x + 1, y + h, std::string_view(status).substr(0, std::max<int64_t>(width - 1, 0)), s, t);
  }
}

}  // namespace kelpo

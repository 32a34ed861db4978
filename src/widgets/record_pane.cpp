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

// Shows one JSON document inside a frame: keys change a top line, a left column, a cursor line and
// a set of folds, and drawing turns these into styled cells. Positions are document lines
// throughout; ShownLine and StepRows translate them to screen rows when containers are folded.
// Code that moves something sets the raw position and then calls ClampScroll, which brings it back
// into range and out of folds. A search stores byte offsets into the document's text, which opens
// folds, scrolls the view and later picks the highlighted cells. Init has to run before keys are
// handled, since it builds the key map and palette.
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
  // Built from the style just stored, so the assignment above has to come first. It also replaces
  // any palette set earlier, so SetPalette takes effect only when called after Init.
  palette_ = ColourPalette(style);
  // Wraps an action so that its key counts as handled even when nothing moved, for example Down on
  // the last row.
  auto act = [](auto fn) {
    return [fn](const KeyEvent&) {
      (void)fn();
      return true;
    };
  };
  // Answers false while vim mode is off, so the letter counts as not handled. The flag is read at
  // each key press, which lets SetVimMode work after the key map is built.
  auto vim = [this](auto fn) {
    return [this, fn](const KeyEvent&) {
      if (!vimMode_) return false;
      (void)fn();
      return true;
    };
  };
  // A page is one row less than the view, so one row stays visible as context: 20 rows move by 19.
  // The minimum of 1 keeps the key working in a tiny pane.
  auto page = [this] { return std::max<int64_t>(DocumentRows() - 1, 1); };
  auto half = [this] { return std::max<int64_t>(DocumentColumns() / 2, 1); };
  auto left = [this, half] {
    // ScrollSideways answers false when the clamped left column did not change, which is how being
    // at the left edge is noticed; only then does the key mean "back".
    if (!ScrollSideways(-half()) && onBack_) onBack_();
    return true;
  };
  // With the cursor, the moving keys move it (a page moves the view with it).
  auto step = [this](int64_t n) { return cursorEnabled_ ? MoveCursor(n) : ScrollBy(n); };
  auto paging = [this, page](int64_t sign) {
    const int64_t n = sign * page();
    if (!cursorEnabled_) return ScrollBy(n);
    // The view moves first and the cursor then moves by the same number of rows, so it keeps its
    // place on screen where the document allows. MoveCursor stands first in the return expression
    // because the short-circuit of || would otherwise skip it whenever the view had scrolled.
    const bool scrolled = ScrollBy(n);
    return MoveCursor(n) || scrolled;
  };
  auto first = [this] {
    if (cursorEnabled_) (void)MoveCursorTo(0);
    return ScrollTo(0);
  };
  auto last = [this] {
    if (cursorEnabled_ && doc_) (void)MoveCursorTo(ShownLine(doc_->LineCount() - 1));
    // INT64_MAX is no real line; ClampScroll cuts it down to MaxTop.
    return ScrollTo(INT64_MAX);
  };
  auto cursorKey = [this](auto fn) {
    return [this, fn](const KeyEvent&) {
      // Without a cursor or a document these keys are reported as not handled.
      if (!cursorEnabled_ || !doc_) return false;
      (void)fn();
      return true;
    };
  };
  keyMap = toolkit::NewKeyMap({
      NewKey(BuildEK(KeyUp), act([step] { return step(-1); })),
      NewKey(BuildEK(KeyDown), act([step] { return step(1); })),
      NewKey(BuildEK(KeyPgUp), act([paging] { return paging(-1); })),
      NewKey(BuildEK(KeyPgDn), act([paging] { return paging(1); })),
      NewKey(BuildEK(KeyHome), act(first)),
      NewKey(BuildEK(KeyEnd), act(last)),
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
               // From here on HandleKey sends keys to the prompt before the key map sees them, so
               // letters such as q and n are typed rather than acted on.
               prompt_.Open("");
               return true;
             }),
      NewKey(BuildEKr(U'n'), act([this] { return NextMatch(true); })),
      NewKey(BuildEKr(U'N'), act([this] { return NextMatch(false); })),
      NewKey(BuildEKr(U'j'), vim([step] { return step(1); })),
      NewKey(BuildEKr(U'k'), vim([step] { return step(-1); })),
      NewKey(BuildEKr(U'h'), vim(left)),
      NewKey(BuildEKr(U'l'), vim([this, half] { return ScrollSideways(half()); })),
      NewKey(BuildEKr(U'g'), vim(first)),
      NewKey(BuildEKr(U'G'), vim(last)),
      NewKey(BuildEK(KeyCtrlB), vim([paging] { return paging(-1); })),
      NewKey(BuildEK(KeyCtrlF), vim([paging] { return paging(1); })),
      NewKey(BuildEKr(U' '), cursorKey([this] { return ToggleFold(cursor_); })),
      NewKey(BuildEKr(U'z'), cursorKey([this] { return ToggleFoldsAtDepth(cursor_); })),
      NewKey(BuildEK(KeyEnter), cursorKey([this] {
               if (onOpen_) onOpen_(cursor_);
               return true;
             })),
  });
}

// Everything tied to line numbers of the previous document (scroll, cursor, folds, marks) is reset
// before the search runs again. FindMatches comes last because it reads the new doc_ and would
// open folds by line number.
void RecordPane::SetDocument(std::string title, std::vector<std::string> header,
                             std::shared_ptr<const JsonDocument> doc) {
  title_ = std::move(title);
  header_ = std::move(header);
  doc_ = std::move(doc);
  message_.clear();
  top_ = 0;
  left_ = 0;
  cursor_ = 0;
  folded_.clear();
  folds_ = 0;
  marks_ = {};
  FindMatches();
}

void RecordPane::SetMarks(Marks marks) { marks_ = std::move(marks); }

int64_t RecordPane::NextMarkedLine(int64_t line) const {
  if (marks_.lines.empty()) return -1;
  auto it = std::upper_bound(marks_.lines.begin(), marks_.lines.end(), line);
  return it == marks_.lines.end() ? marks_.lines.front() : *it;
}

void RecordPane::SetMessage(std::string title, std::vector<std::string> header,
                            std::string message) {
  // SetDocument empties message_, so the message has to be stored after this call.
  SetDocument(std::move(title), std::move(header), nullptr);
  message_ = std::move(message);
}

void RecordPane::Clear() { SetMessage("", {}, ""); }

int64_t RecordPane::DocumentRows() const {
  // The frame covers rows y to y + h inclusive, which leaves h - 1 rows inside. With h = 24 and 3
  // header lines the document gets 20; a header taller than the pane gives 0, not a negative
  // count.
  return std::max<int64_t>(h - 1 - static_cast<int64_t>(header_.size()), 0);
}

// Walks up through the parents and lets each folded one overwrite the answer, so the outermost
// fold wins. The line's own fold does not count, since a folded container still shows its opening
// row.
int64_t RecordPane::ShownLine(int64_t line) const {
  if (folds_ == 0 || !doc_) return line;
  int64_t shown = line;
  for (int64_t at = doc_->Parent(line); at != JsonDocument::kNone; at = doc_->Parent(at)) {
    if (folded_[static_cast<size_t>(at)]) shown = at;
  }
  return shown;
}

int64_t RecordPane::StepRows(int64_t line, int64_t n) const {
  if (!doc_) return 0;
  const int64_t lines = doc_->LineCount();
  if (folds_ == 0) {
    // Guards the addition below against signed overflow.
    if (n > 0 && line > INT64_MAX - n) return lines - 1;
    return std::clamp<int64_t>(line + n, 0, lines - 1);
  }
  for (; n > 0; --n) {
    const int64_t end = folded_[static_cast<size_t>(line)] ? doc_->End(line) : line;
    if (end + 1 >= lines) break;
    line = end + 1;
  }
  for (; n < 0 && line > 0; ++n) line = ShownLine(line - 1);
  return line;
}

// The highest top line that still fills the view. With folds, lines no longer equal rows, so it
// steps back from the last shown row: 10 lines with 2 to 5 folded and 4 rows go from 9 back three
// rows to 6, showing 6, 7, 8 and 9.
int64_t RecordPane::MaxTop() const {
  if (!doc_) return 0;
  const int64_t lines = doc_->LineCount();
  if (folds_ == 0) return std::max<int64_t>(lines - DocumentRows(), 0);
  return StepRows(ShownLine(lines - 1), -std::max<int64_t>(DocumentRows() - 1, 0));
}

// Restores the invariants after a change: top_ lies between 0 and MaxTop, top_ and cursor_ stand
// on shown rows rather than inside folds, and left_ leaves no needless blank space right of the
// widest line. Callers may therefore store negative or huge values first.
void RecordPane::ClampScroll() {
  const int64_t lines = doc_ ? doc_->LineCount() : 0;
  top_ = std::clamp<int64_t>(top_, 0, MaxTop());
  if (lines > 0) {
    top_ = ShownLine(std::min(top_, lines - 1));
    cursor_ = ShownLine(std::clamp<int64_t>(cursor_, 0, lines - 1));
  } else {
    cursor_ = 0;
  }
  const int64_t widest = doc_ ? doc_->WidestColumns() : 0;
  left_ = std::clamp<int64_t>(left_, 0, std::max<int64_t>(widest - DocumentColumns(), 0));
}

bool RecordPane::ScrollBy(int64_t lines) {
  const int64_t was = top_;
  if (folds_ == 0 || !doc_) {
    // Saturates rather than overflowing; ClampScroll then brings the value down to the last valid
    // top line.
    top_ = lines > 0 && top_ > INT64_MAX - lines ? INT64_MAX : top_ + lines;
  } else {
    // With folds the distance is counted in rows, so the step starts from a shown line and passes
    // over hidden ones.
    top_ = StepRows(ShownLine(top_), lines);
  }
  ClampScroll();
  return top_ != was;
}

bool RecordPane::ScrollTo(int64_t line) {
  const int64_t was = top_;
  top_ = line;
  ClampScroll();
  return top_ != was;
}

void RecordPane::KeepCursorInView() {
  if (!doc_) return;
  const int64_t rows = std::max<int64_t>(DocumentRows(), 1);
  if (cursor_ < top_) {
    // A cursor above the view becomes the top row; one below it becomes the bottom row, found by
    // stepping back rows - 1 from it. The view thus moves no further than needed.
    top_ = cursor_;
  } else if (StepRows(top_, rows - 1) < cursor_) {
    top_ = StepRows(cursor_, -(rows - 1));
  }
  ClampScroll();
}

bool RecordPane::MoveCursor(int64_t rows) {
  if (!doc_) return false;
  return MoveCursorTo(StepRows(ShownLine(cursor_), rows));
}

bool RecordPane::MoveCursorTo(int64_t line) {
  if (!doc_) return false;
  const int64_t was = cursor_;
  const int64_t wasTop = top_;
  cursor_ = line;
  // Puts the cursor in range and on a shown row before the view is fitted to it, since StepRows
  // indexes the folds by line.
  ClampScroll();
  KeepCursorInView();
  return cursor_ != was || top_ != wasTop;
}

void RecordPane::SetCursor(int64_t line) {
  if (!doc_ || doc_->LineCount() == 0) return;
  line = std::clamp<int64_t>(line, 0, doc_->LineCount() - 1);
  // Has to come before the move: otherwise ClampScroll would replace the line with the folded
  // container that hides it.
  OpenFoldsAround(line);
  (void)MoveCursorTo(line);
}

std::string RecordPane::CursorPath() const {
  if (!doc_ || doc_->LineCount() == 0) return {};
  return doc_->Path(std::clamp<int64_t>(cursor_, 0, doc_->LineCount() - 1));
}

bool RecordPane::Folded(int64_t line) const {
  // folded_ stays empty until a first fold is made, so the size is checked before indexing.
  return folds_ > 0 && line >= 0 && static_cast<size_t>(line) < folded_.size() &&
         folded_[static_cast<size_t>(line)];
}

std::vector<int64_t> RecordPane::FoldedLines() const {
  std::vector<int64_t> out;
  if (folds_ == 0) return out;
  out.reserve(static_cast<size_t>(folds_));
  for (size_t i = 0; i < folded_.size(); ++i) {
    if (folded_[i]) out.push_back(static_cast<int64_t>(i));
  }
  return out;
}

void RecordPane::SetFolds(const std::vector<int64_t>& lines) {
  folded_.clear();
  folds_ = 0;
  if (!doc_) return;
  for (const int64_t line : lines) {
    // Saved lines may come from a different document, so those out of range or opening no
    // container are skipped.
    if (line < 0 || line >= doc_->LineCount() || !doc_->Opens(line)) continue;
    if (folded_.empty()) folded_.assign(static_cast<size_t>(doc_->LineCount()), false);
    // A line listed twice must be counted once, because folds_ has to equal the number of true
    // entries in folded_; a zero count switches the other methods to their paths without folds.
    if (folded_[static_cast<size_t>(line)]) continue;
    folded_[static_cast<size_t>(line)] = true;
    ++folds_;
  }
  ClampScroll();
}

// Opens the ancestors only. If the line itself opens a folded container, that one stays folded, as
// its row is visible anyway.
void RecordPane::OpenFoldsAround(int64_t line) {
  if (folds_ == 0 || !doc_) return;
  for (int64_t at = doc_->Parent(line); at != JsonDocument::kNone; at = doc_->Parent(at)) {
    if (folded_[static_cast<size_t>(at)]) {
      folded_[static_cast<size_t>(at)] = false;
      --folds_;
    }
  }
}

bool RecordPane::ToggleFold(int64_t line) {
  if (!doc_ || line < 0 || line >= doc_->LineCount()) return false;
  // On a closing bracket the fold belongs to the opening line, which the document gives as the
  // bracket's parent.
  if (doc_->Closes(line)) line = doc_->Parent(line);
  if (!doc_->Opens(line)) return false;
  if (folded_.empty()) folded_.assign(static_cast<size_t>(doc_->LineCount()), false);
  const auto k = static_cast<size_t>(line);
  folded_[k] = !folded_[k];
  folds_ += folded_[k] ? 1 : -1;
  if (cursorEnabled_) {
    // Folding hides the closing row, so a cursor that stood there moves to the container's opening
    // row, the one that remains.
    cursor_ = line;
    KeepCursorInView();
  }
  ClampScroll();
  return true;
}

bool RecordPane::ToggleFoldsAtDepth(int64_t line) {
  if (!doc_ || line < 0 || line >= doc_->LineCount()) return false;
  if (doc_->Closes(line)) line = doc_->Parent(line);
  // On a row that opens nothing, such as a plain member, the depth is its own, so the containers
  // beside it at that depth are the ones that fold.
  const int64_t depth = doc_->Depth(line);
  if (folded_.empty()) folded_.assign(static_cast<size_t>(doc_->LineCount()), false);
  // Fold them all unless all are folded already: then unfold them all.
  bool allFolded = true;
  bool any = false;
  const int64_t lines = doc_->LineCount();
  for (int64_t i = 0; i < lines; ++i) {
    if (doc_->Opens(i) && doc_->Depth(i) == depth) {
      any = true;
      if (!folded_[static_cast<size_t>(i)]) allFolded = false;
    }
  }
  if (!any) return false;
  for (int64_t i = 0; i < lines; ++i) {
    if (!doc_->Opens(i) || doc_->Depth(i) != depth) continue;
    const auto k = static_cast<size_t>(i);
    // Entries already in the wanted state are passed over so that folds_ changes once per real
    // change. With one of three containers folded, the first press folds the other two (1 to 3),
    // and the next unfolds all three (3 to 0).
    if (folded_[k] == !allFolded) continue;
    folded_[k] = !allFolded;
    folds_ += folded_[k] ? 1 : -1;
  }
  ClampScroll();
  if (cursorEnabled_) KeepCursorInView();
  return true;
}

bool RecordPane::ScrollSideways(int64_t columns) {
  const int64_t was = left_;
  left_ += columns;
  ClampScroll();
  // Compared after clamping, so a move blocked by an edge answers false; the Left key depends on
  // this.
  return left_ != was;
}

// Run for a new query and for a new document. It forgets the current match, so the next n starts
// at the first match and N at the last. At most kMaxMatches offsets are kept.
void RecordPane::FindMatches() {
  matches_.clear();
  current_ = -1;
  if (doc_ && !query_.empty()) matches_ = FindAll(doc_->Text(), query_, kMaxMatches);
  // A fold that holds a match opens.
  if (folds_ > 0) {
    for (const size_t at : matches_) OpenFoldsAround(doc_->LineOf(at));
  }
}

void RecordPane::Search(std::string query) {
  query_ = std::move(query);
  FindMatches();
  if (matches_.empty() || !doc_) return;
  // The first match on or after the top line.
  const size_t from = doc_->LineStart(std::min<int64_t>(top_, doc_->LineCount() - 1));
  auto it = std::lower_bound(matches_.begin(), matches_.end(), from);
  // When no match lies at or below the top line, the search wraps to the first one in the
  // document.
  current_ = it == matches_.end() ? 0 : it - matches_.begin();
  ShowMatch();
}

bool RecordPane::NextMatch(bool forward) {
  if (matches_.empty()) return false;
  const auto n = static_cast<int64_t>(matches_.size());
  if (current_ < 0) {
    current_ = forward ? 0 : n - 1;
  } else {
    // The added n keeps the remainder non-negative when going back from the first match: with 5
    // matches, (-1 % 5 + 5) % 5 is 4, the last one.
    current_ = ((forward ? current_ + 1 : current_ - 1) % n + n) % n;
  }
  ShowMatch();
  return true;
}

void RecordPane::ShowMatch() {
  if (!doc_ || current_ < 0) return;
  const size_t at = matches_[static_cast<size_t>(current_)];
  const int64_t line = doc_->LineOf(at);
  // Folds open before positions are set, because ClampScroll would otherwise move the cursor to
  // the row of the fold hiding the match.
  OpenFoldsAround(line);
  const int64_t rows = std::max<int64_t>(DocumentRows(), 1);
  if (line < top_ || line >= top_ + rows) top_ = line - rows / 3;
  if (cursorEnabled_) cursor_ = line;
  // Columns: bring the match into view when it lies beside the window.
  const std::string_view text = doc_->Line(line);
  const size_t inLine = at - doc_->LineStart(line);
  int64_t col = 0;
  for (size_t i = 0; i < inLine && i < text.size(); ++i) {
    // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
    // skipped.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++col;
  }
  const int64_t cols = std::max<int64_t>(DocumentColumns(), 1);
  const auto length = static_cast<int64_t>(query_.size());
  // As with rows, the match lands a third of the way in: column 200 in a window of 90 columns
  // gives left column 170. A match already in view leaves the window alone.
  if (col < left_ || col + length > left_ + cols) left_ = std::max<int64_t>(col - cols / 3, 0);
  ClampScroll();
  if (cursorEnabled_) KeepCursorInView();
}

bool RecordPane::HandleKey(const KeyEvent& ev) {
  if (!active || !focusable) return false;
  if (prompt_.IsOpen()) {
    if (prompt_.HandleKey(ev) == PromptLine::Outcome::Accepted) {
      // The text is copied before Clear empties it. Accepting an empty prompt leaves the previous
      // search as it was.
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

// Draws the visible part of one line in a single pass. Tokens and matches are both in text order,
// so one index into each moves forward along with the characters instead of searching again for
// every cell.
int64_t RecordPane::DrawLine(Terminal& t, int64_t line, int64_t row, int64_t width,
                             bool cursorRow) const {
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
  int64_t skippedEnd = 0;
  const bool oneByteChars = doc_->LineChars(line) == static_cast<int64_t>(text.size());
  if (oneByteChars) {
    // With one byte per character, the byte offset equals the column, so the start is found
    // without decoding; this matters on very long lines.
    i = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(text.size())));
  } else {
    int64_t& skipped = skippedEnd;
    while (i < text.size()) {
      size_t next = i;
      const int cw = t.CellWidth(DecodeUtf8At(text, next));
      // Stops only at a character that takes up cells, so zero-width marks belonging to the last
      // skipped character are skipped too.
      if (cw > 0 && skipped >= left_) break;
      skipped += cw;
      i = next;
    }
    // Above zero when a wide character straddles the left edge: with left_ = 3 and two characters
    // of width 2, skipping ends at 4 and drawing starts in column 1.
    col = std::max<int64_t>(skipped - left_, 0);
  }
  // Where the text ends, in columns of the window (negative: left of it).
  const int64_t endedLeft = oneByteChars ? static_cast<int64_t>(text.size()) - left_
                            : i >= text.size() ? skippedEnd - left_
                                               : INT64_MIN;

  const size_t qlen = query_.size();
  // Finds the first match that ends after the first drawn byte, so one that began left of the
  // window is still highlighted. At byte 100 with a query of 4 bytes, the earliest start wanted is
  // 97, covering 97 to 100. The condition avoids unsigned underflow near the start of the text.
  auto match = std::lower_bound(matches_.begin(), matches_.end(),
                                lineStart + i >= qlen ? lineStart + i - qlen + 1 : 0);
  size_t tok = 0;
  bool cut = false;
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
      // A mark joins the character waiting to be drawn; with none waiting there is no cell to hold
      // it and it is dropped.
      if (pending.col >= 0 && pending.marks.size() < kMaxMarksPerCell) pending.marks.push_back(c);
      continue;
    }
    // A wide character must fit whole: at column 9 of 10, width 2 would reach 11, so the line
    // counts as cut.
    if (col + cw > width) {
      cut = true;
      break;
    }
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
      // The cursor row is already reversed, so a match there would not stand out by reversal
      // alone; the underline marks it.
      s = s.Reverse(true).Bold(isCurrent);
      if (cursorRow) s = s.Underline(true);
    } else if (cursorRow) {
      s = s.Reverse(true);
    }
    flush();
    pending.col = col;
    pending.c = c;
    pending.style = s;
    col += cw;
  }
  // The last character is still waiting when the loop ends, whether the text ran out or was cut.
  flush();
  if (cut) return -1;
  return endedLeft != INT64_MIN ? endedLeft : col;
}

void RecordPane::DrawFoldTail(Terminal& t, int64_t line, int64_t row, int64_t col, int64_t width,
                              bool cursorRow) const {
  // `{…} 12 members` or `[…] 3 items` after the opening bracket.
  const int64_t n = doc_->Count(line);
  const bool array = doc_->OpensArray(line);
  std::string tail = std::string("\u2026") + (array ? "]" : "}") + " " + std::to_string(n) +
                     (array ? (n == 1 ? " item" : " items") : (n == 1 ? " member" : " members"));
  CellStyle s = active ? style : style.Dim(true);
  s = s.Dim(true);
  if (cursorRow) s = s.Reverse(true);
  const std::u32string chars = DecodeUtf8(tail);
  for (const char32_t c : chars) {
    if (col >= width) break;
    // The column can start negative when the text ended left of the window: from -3, the first
    // three characters of the tail are counted but not drawn, so the tail scrolls along with its
    // line.
    if (col >= 0) t.SetContent(x + 1 + col, y + 1 + row, c, {}, s);
    ++col;
  }
}

void RecordPane::Draw(Terminal& t) {
  if (!visible) return;
  // The pane's size may have changed since the last key, so positions are fitted again before any
  // row is computed.
  ClampScroll();
  const CellStyle s = active ? style : style.Dim(true);
  std::string title = title_;
  const int64_t rows = DocumentRows();
  const bool cursorShown = CursorShown();
  if (cursorShown && rows > 0) {
    // The cursor stays on screen: a scroll that leaves it behind takes it along.
    if (cursor_ < top_) {
      cursor_ = top_;
    } else if (StepRows(top_, rows - 1) < cursor_) {
      cursor_ = StepRows(top_, rows - 1);
    }
  }
  // The rows' lines, top to bottom.
  std::vector<int64_t> shown;
  if (doc_ && doc_->LineCount() > 0) {
    for (int64_t line = top_, r = 0; r < rows; ++r) {
      shown.push_back(line);
      // A folded container takes one row and the next row starts after its last line, so `shown`
      // holds the document line of each screen row.
      const int64_t end = Folded(line) ? doc_->End(line) : line;
      if (end + 1 >= doc_->LineCount()) break;
      line = end + 1;
    }
  }
  const bool everyLineShown =
      shown.empty() || (shown.front() == 0 && static_cast<int64_t>(shown.size()) == doc_->LineCount());
  if (doc_ && !everyLineShown && rows > 0) {
    const int64_t lastLine = shown.back();
    const int64_t last = (Folded(lastLine) ? doc_->End(lastLine) : lastLine) + 1;
    title += " " + std::to_string(top_ + 1) + "-" + std::to_string(last) + "/" +
             std::to_string(doc_->LineCount());
  }
  toolkit::TitledBorderFilled(x, y, x + w, y + h, title, toolkit::BRD_SIMPLE, s, t);
  const int64_t width = w - 1;
  if (width <= 0) return;
  // The verdict, at the top edge's right end, after the title (cut short with "…").
  if (!marks_.verdict.empty()) {
    const int64_t titleColumns = title.empty() ? 0 : static_cast<int64_t>(DecodeUtf8(title).size()) + 1;
    // Keeps 3 columns free for spacing around the verdict. With room for 8, a verdict of 12
    // characters becomes its first 7 and "…".
    const int64_t room = width - titleColumns - 3;
    std::u32string verdict = DecodeUtf8(marks_.verdict);
    if (room >= 2) {
      if (static_cast<int64_t>(verdict.size()) > room) {
        verdict = verdict.substr(0, static_cast<size_t>(room - 1)) + U"\u2026";
      }
      const CellStyle vs = active ? marks_.verdictStyle : marks_.verdictStyle.Dim(true);
      // Ends the verdict at x + w - 2, so the space after it falls on x + w - 1 and the corner of
      // the frame stays intact.
      int64_t cx = x + w - 1 - static_cast<int64_t>(verdict.size());
      t.SetContent(cx - 1, y, U' ', {}, s);
      for (const char32_t c : verdict) t.SetContent(cx++, y, c, {}, vs);
      t.SetContent(cx, y, U' ', {}, s);
    }
  }

  const auto headerRows = static_cast<int64_t>(header_.size());
  const CellStyle headerStyle = active ? palette_.header : palette_.header.Dim(true);
  for (int64_t r = 0; r < headerRows && r < h - 1; ++r) {
    std::string_view line = header_[static_cast<size_t>(r)];
    toolkit::DrawText(x + 1, y + 1 + r, line.substr(0, std::min<size_t>(line.size(), width)),
                      headerStyle, t);
  }
  if (doc_) {
    const CellStyle highlight = s.Reverse(true);
    for (size_t r = 0; r < shown.size(); ++r) {
      const int64_t line = shown[r];
      const int64_t row = headerRows + static_cast<int64_t>(r);
      const bool cursorRow = cursorShown && line == cursor_;
      // The highlight runs across the pane, under the characters drawn over it.
      if (cursorRow) {
        for (int64_t c = 0; c < width; ++c) t.SetContent(x + 1 + c, y + 1 + row, U' ', {}, highlight);
      }
      const int64_t col = DrawLine(t, line, row, width, cursorRow);
      if (Folded(line) && col != -1) DrawFoldTail(t, line, row, col, width, cursorRow);
      // A marked line, or a fold hiding one: the mark takes the left border's cell.
      if (!marks_.lines.empty()) {
        const int64_t last = Folded(line) ? doc_->End(line) : line;
        auto it = std::lower_bound(marks_.lines.begin(), marks_.lines.end(), line);
        if (it != marks_.lines.end() && *it <= last) {
          t.SetContent(x, y + 1 + row, marks_.mark, {},
                       active ? marks_.markStyle : marks_.markStyle.Dim(true));
        }
      }
    }
  } else if (!message_.empty() && rows > 0) {
    std::string_view line = message_;
    toolkit::DrawText(x + 1, y + 1 + headerRows,
                      line.substr(0, std::min<size_t>(line.size(), width)), s, t);
  }

  // The bottom edge: the search being typed, or the last search and where it stands.
  int64_t statusColumns = 0;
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
    statusColumns = static_cast<int64_t>(DecodeUtf8(status).size());
  }
  // The cursor row's path, on the right of the bottom edge; its start gives way to the
  // search status (a path cut short begins with "…").
  if (cursorShown && !prompt_.IsOpen()) {
    std::u32string path = DecodeUtf8(CursorPath());
    // Sets aside the status with a column after it and the two spaces around the path. A long
    // status can make this negative, and then no path is drawn.
    const int64_t room = width - 1 - (statusColumns > 0 ? statusColumns + 1 : 0) - 2;
    int64_t pathStart = x + w;
    if (room >= 2) {
      if (static_cast<int64_t>(path.size()) > room) {
        // The end of a path says most about the row, so the start is cut: with room for 10, "…"
        // and the last 9 characters remain.
        path = U"\u2026" + path.substr(path.size() - static_cast<size_t>(room - 1));
      }
      path = U" " + path + U" ";
      int64_t cx = x + w - static_cast<int64_t>(path.size());
      pathStart = cx;
      for (const char32_t c : path) t.SetContent(cx++, y + h, c, {}, s);
    }
    // The owner's note on the cursor row, in the room the status and the path leave (a piece
    // of the edge stays between it and the path).
    if (marks_.note && doc_) {
      // Called on every draw that shows the cursor with the prompt closed, so a slow note function
      // slows down drawing.
      const RowNote note = marks_.note(cursor_);
      const int64_t from = x + 1 + (statusColumns > 0 ? statusColumns + 1 : 0);
      // The 3 columns are the spaces on both sides of the note and the piece of edge before the
      // path.
      const int64_t noteRoom = pathStart - from - 3;
      std::u32string text = DecodeUtf8(note.text);
      if (!text.empty() && noteRoom >= 4) {
        if (static_cast<int64_t>(text.size()) > noteRoom) {
          text = text.substr(0, static_cast<size_t>(noteRoom - 1)) + U"\u2026";
        }
        const CellStyle ns = active ? note.style : note.style.Dim(true);
        int64_t cx = from;
        t.SetContent(cx++, y + h, U' ', {}, s);
        for (const char32_t c : text) t.SetContent(cx++, y + h, c, {}, ns);
        t.SetContent(cx, y + h, U' ', {}, s);
      }
    }
  }
}

// A closing row is treated as its opening row. Plain rows give their own string value, arrays give
// nothing, and objects are searched member by member.
RowLink RowLinkOf(const JsonDocument& doc, int64_t line) {
  if (line < 0 || line >= doc.LineCount()) return {};
  if (doc.Closes(line)) line = doc.Parent(line);
  if (!doc.Opens(line)) {
    std::string text = doc.StringValue(line);
    if (text.empty()) return {};
    return RowLink{std::move(text), doc.ValueIsLink(line), std::string(doc.MemberName(line))};
  }
  if (doc.OpensArray(line)) return {};
  // An object: its members, one level down.
  RowLink uri;
  // Jumps from member to member by going past each one's last line, so nested contents are not
  // mistaken for the object's own members.
  for (int64_t at = line + 1; at < doc.End(line); at = doc.End(at) + 1) {
    const std::string_view name = doc.MemberName(at);
    if (name == "$link" && doc.ValueIsLink(at)) return RowLink{doc.StringValue(at), true, "$link"};
    if (name == "ref" && doc.Opens(at)) {
      RowLink ref = RowLinkOf(doc, at);
      // A "ref" object counts only when it leads to a CID; otherwise the scan goes on.
      if (ref.isCid) return ref;
    }
    // Only remembered, not returned, so a "$link" or "ref" CID later in the same object still
    // takes precedence.
    if (name == "uri" && uri.text.empty()) uri = RowLink{doc.StringValue(at), false, "uri"};
  }
  return uri;
}

}  // namespace kelpo

// ChangesView: the list of changed records and the two versions of the highlighted one.
#include "widgets/changes_view.h"

#include <algorithm>

#include "core/utf8.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo {

namespace {

// Shows a list of changed records beside the old and new text of the one under the cursor, and
// turns keys into cursor moves and scrolling. SetChanges loads the rows and resets the position.
// Lines then splits and diffs the current row's two texts once and caches the result, which
// counting, scrolling and drawing share. The cached lines are views into the stored rows, so the
// rows must not change without dropping the cache. HandleKey moves either the list cursor or the
// versions' scroll position, depending on which side has the focus.
constexpr Color kCreatedColor = Color::Palette(10);  // bright green
constexpr Color kDeletedColor = Color::Palette(9);   // bright red
constexpr Color kUpdatedColor = Color::Palette(14);  // bright cyan

constexpr std::string_view kHints = " s: diff/columns  q: close ";

char32_t MarkRune(ChangeMark mark) {
  switch (mark) {
    case ChangeMark::Created:
      return U'+';
    case ChangeMark::Updated:
      return U'~';
    case ChangeMark::Deleted:
      return U'-';
  }
  return U'?';
}

Color MarkColor(ChangeMark mark) {
  switch (mark) {
    case ChangeMark::Created:
      return kCreatedColor;
    case ChangeMark::Updated:
      return kUpdatedColor;
    case ChangeMark::Deleted:
      return kDeletedColor;
  }
  return kUpdatedColor;
}

CellStyle OpStyle(LineOp op, CellStyle base) {
  switch (op) {
    case LineOp::Removed:
      return base.Foreground(kDeletedColor);
    case LineOp::Added:
      return base.Foreground(kCreatedColor);
    case LineOp::Same:
      break;
  }
  return base;
}

// Draws at most `cells` characters of `text` from (x, y); returns how many were drawn.
int64_t DrawCut(int64_t x, int64_t y, std::string_view text, int64_t cells, CellStyle style,
                Terminal& t) {
  if (cells <= 0) return 0;
  // A character takes at most four bytes.
  const auto room = static_cast<size_t>(cells) * 4;
  // Decoding only the first cells * 4 bytes keeps a very long line cheap. The cut may split a
  // character, but the whole characters before it already fill the cells: 10 cells never need more
  // than 40 bytes.
  const std::u32string chars = toolkit::DecodeUtf8(text.substr(0, std::min(text.size(), room)));
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(chars.size()), cells);
  for (int64_t i = 0; i < count; ++i) {
    t.SetContent(x + i, y, chars[static_cast<size_t>(i)], {}, style);
  }
  return count;
}

// `text` from its character `columns` on.
std::string_view FromColumn(std::string_view text, int64_t columns) {
  size_t i = 0;
  // Characters differ in byte length, so the start is found by decoding from the front; only the
  // advance of i matters. A line shorter than `columns` gives an empty view.
  for (int64_t col = 0; col < columns && i < text.size(); ++col) (void)DecodeUtf8At(text, i);
  return text.substr(i);
}

int64_t CharCount(std::string_view text) {
  int64_t n = 0;
  // UTF-8 continuation bytes have the top bits 10 and are not counted, so the two bytes C3 A9 of
  // "é" make one character.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Must equal the length of the marks in DrawMarked, because TextColumns and ScrollSideways
// calculate with it.
constexpr int64_t kMarkWidth = 2;

// A version line with its mark ("- ", "+ " or two blanks) so that it reads without colours
// too; the text from its column `skip` on.
void DrawMarked(Terminal& t, int64_t x, int64_t y, std::string_view text, LineOp op,
                int64_t cells, int64_t skip, CellStyle base) {
  const CellStyle s = OpStyle(op, base);
  const char* mark = op == LineOp::Removed ? "- " : op == LineOp::Added ? "+ " : "  ";
  const int64_t used = DrawCut(x, y, mark, cells, s, t);
  // With a single cell the mark is cut to one character and the text gets 0 cells, which DrawCut
  // turns into no output.
  DrawCut(x + used, y, FromColumn(text, skip), cells - used, s, t);
}

}  // namespace

std::shared_ptr<ChangesView> NewChangesView(const std::string& id, CellStyle style) {
  auto v = std::make_shared<ChangesView>();
  v->Init(id, style);
  return v;
}

void ChangesView::Init(const std::string& newId, CellStyle newStyle) {
  WidgetBase::Init(newId, newStyle);
  focusable = true;
}

// Position and focus start afresh, while the chosen form and vim mode carry over to the new rows.
void ChangesView::SetChanges(std::string title, std::vector<ChangeRow> rows) {
  title_ = std::move(title);
  rows_ = std::move(rows);
  cursor_ = 0;
  listTop_ = 0;
  versionsFocused_ = false;
  versionsTop_ = 0;
  versionsLeft_ = 0;
  // The cursor is 0 again, so a cache built for the old row 0 would look current while its views
  // point into replaced strings. -1 matches no cursor and forces a rebuild.
  linesFor_ = -1;
}

int64_t ChangesView::ListWidth() const {
  int64_t longest = 12;
  for (const ChangeRow& r : rows_) {
    longest = std::max<int64_t>(longest, static_cast<int64_t>(r.path.size()) + 2);
  }
  // The list takes what its paths need, up to two fifths of the inside.
  const int64_t inside = w - 1;
  // Each path asks for two columns more, for its mark and a blank. With w = 80 the inside is 79
  // and the cap 31, so a 40-byte path asks for 42 and gets 31.
  return std::max<int64_t>(1, std::min(longest, inside * 2 / 5));
}

const std::vector<ChangesView::VersionLine>& ChangesView::Lines() {
  // The cursor and the form are the whole cache key; anything else that alters the lines has to
  // reset linesFor_.
  if (linesFor_ == cursor_ && linesSideBySide_ == sideBySide_) return lines_;
  lines_.clear();
  linesFor_ = cursor_;
  linesSideBySide_ = sideBySide_;
  if (rows_.empty()) return lines_;
  const ChangeRow& row = rows_[static_cast<size_t>(cursor_)];
  for (const std::string& text : row.header) {
    VersionLine line;
    line.left = text;
    line.hasLeft = true;
    line.header = true;
    lines_.push_back(line);
  }
  beforeLines_ = SplitLines(row.before);
  afterLines_ = SplitLines(row.after);
  const std::vector<LineEdit> edits = DiffLines(beforeLines_, afterLines_);
  if (!sideBySide_) {
    for (const LineEdit& e : edits) {
      VersionLine line;
      line.hasLeft = true;
      line.leftOp = e.op;
      // An added line exists only in the new version; kept and removed lines are read from the old
      // one.
      line.left = e.op == LineOp::Added ? afterLines_[e.newLine] : beforeLines_[e.oldLine];
      lines_.push_back(line);
    }
    return lines_;
  }
  // Two columns: kept lines side by side; in a run of changes the removed lines pair up with
  // the added ones in order.
  for (size_t i = 0; i < edits.size();) {
    if (edits[i].op == LineOp::Same) {
      VersionLine line;
      line.left = beforeLines_[edits[i].oldLine];
      line.right = afterLines_[edits[i].newLine];
      line.hasLeft = line.hasRight = true;
      lines_.push_back(line);
      ++i;
      continue;
    }
    // The edit at i is not Same, so at least one of the two scans advances and the outer loop
    // always progresses. A removal that follows an addition starts a new run.
    size_t removedEnd = i;
    while (removedEnd < edits.size() && edits[removedEnd].op == LineOp::Removed) ++removedEnd;
    size_t addedEnd = removedEnd;
    while (addedEnd < edits.size() && edits[addedEnd].op == LineOp::Added) ++addedEnd;
    const size_t removed = removedEnd - i, added = addedEnd - removedEnd;
    // The longer side sets the number of rows: 3 removed and 1 added lines give one row with both
    // texts and two with only the left.
    for (size_t k = 0; k < std::max(removed, added); ++k) {
      VersionLine line;
      if (k < removed) {
        line.hasLeft = true;
        line.leftOp = LineOp::Removed;
        line.left = beforeLines_[edits[i + k].oldLine];
      }
      if (k < added) {
        line.hasRight = true;
        line.rightOp = LineOp::Added;
        line.right = afterLines_[edits[removedEnd + k].newLine];
      }
      lines_.push_back(line);
    }
    i = addedEnd;
  }
  return lines_;
}

int64_t ChangesView::VersionLineCount() { return static_cast<int64_t>(Lines().size()); }

void ChangesView::MoveCursor(int64_t to) {
  if (rows_.empty()) return;
  const int64_t last = static_cast<int64_t>(rows_.size()) - 1;
  // Callers may pass targets beyond either end, such as cursor_ - page or the row count for End.
  to = std::clamp<int64_t>(to, 0, last);
  if (to != cursor_) versionsTop_ = versionsLeft_ = 0;
  cursor_ = to;
  const int64_t rows = std::max<int64_t>(1, ListRows());
  if (cursor_ < listTop_) listTop_ = cursor_;
  // Scrolls just far enough to show the cursor: with 10 rows visible from 0, moving to 12 makes
  // row 3 the top.
  if (cursor_ >= listTop_ + rows) listTop_ = cursor_ - rows + 1;
}

void ChangesView::ScrollVersions(int64_t to) {
  const int64_t rows = std::max<int64_t>(1, ListRows());
  const int64_t last = std::max<int64_t>(0, VersionLineCount() - rows);
  versionsTop_ = std::clamp<int64_t>(to, 0, last);
}

int64_t ChangesView::TextColumns() const {
  // The versions take what the frame, the list and the divider leave.
  const int64_t width = w - 2 - ListWidth();
  // With w = 80 and a 31-column list, 47 columns remain, 45 of them for text in the diff. Side by
  // side, one goes to the inner divider and each half gets 23, so 21 for text.
  const int64_t column = sideBySide_ ? (width - 1) / 2 : width;
  return std::max<int64_t>(column - kMarkWidth, 1);
}

bool ChangesView::ScrollSideways(int64_t columns) {
  int64_t widest = 0;
  for (const VersionLine& line : Lines()) {
    // Header lines are drawn without a mark and have two more columns for text, so they count as
    // two shorter.
    widest = std::max(widest, CharCount(line.left) + (line.header ? -kMarkWidth : 0));
    widest = std::max(widest, CharCount(line.right));
  }
  const int64_t was = versionsLeft_;
  // Stops once the widest line's end is in sight: 100 characters in 45 columns scroll to 55 at
  // most.
  versionsLeft_ = std::clamp<int64_t>(versionsLeft_ + columns, 0, std::max<int64_t>(widest - TextColumns(), 0));
  return versionsLeft_ != was;
}

bool ChangesView::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  const int64_t key = ev.Key();
  const bool plainRune = key == KeyRune && ev.Modifiers() == ModNone;
  // Zero for special keys and for characters with a modifier, so none of the letter tests below
  // can match them.
  const char32_t rune = plainRune ? ev.Rune() : 0;
  const int64_t page = std::max<int64_t>(1, ListRows());

  if (rune == U's') {
    sideBySide_ = !sideBySide_;
    // The two forms differ in line count and text width, so both scroll positions are limited
    // again; the step of 0 only does that.
    ScrollVersions(versionsTop_);
    ScrollSideways(0);
    return true;
  }
  if (rune == U'q') {
    if (onClose_) onClose_();
    return true;
  }
  const bool up = key == KeyUp || (vimMode_ && rune == U'k');
  const bool down = key == KeyDown || (vimMode_ && rune == U'j');
  if (versionsFocused_) {
    if (up) return ScrollVersions(versionsTop_ - 1), true;
    if (down) return ScrollVersions(versionsTop_ + 1), true;
    if (key == KeyPgUp) return ScrollVersions(versionsTop_ - page), true;
    if (key == KeyPgDn) return ScrollVersions(versionsTop_ + page), true;
    if (key == KeyHome) return ScrollVersions(0), true;
    if (key == KeyEnd) return ScrollVersions(VersionLineCount()), true;
    const int64_t half = std::max<int64_t>(TextColumns() / 2, 1);
    if (key == KeyRight || (vimMode_ && rune == U'l')) return ScrollSideways(half), true;
    if (key == KeyLeft || (vimMode_ && rune == U'h')) {
      // A step that moves nothing means the text was already at column 0.
      if (!ScrollSideways(-half)) versionsFocused_ = false;
      return true;
    }
    return false;
  }
  if (up) return MoveCursor(cursor_ - 1), true;
  if (down) return MoveCursor(cursor_ + 1), true;
  if (key == KeyPgUp) return MoveCursor(cursor_ - page), true;
  if (key == KeyPgDn) return MoveCursor(cursor_ + page), true;
  if (key == KeyHome) return MoveCursor(0), true;
  if (key == KeyEnd) return MoveCursor(static_cast<int64_t>(rows_.size())), true;
  if (key == KeyRight || key == KeyEnter || key == KeyLF) {
    // An empty list keeps the focus, though the key is still consumed.
    if (!rows_.empty()) versionsFocused_ = true;
    return true;
  }
  if (key == KeyLeft) {
    if (onClose_) onClose_();
    return true;
  }
  return false;
}

void ChangesView::Draw(Terminal& t) {
  if (!visible || w < 3 || h < 2) return;
  const CellStyle base = active ? style : style.Dim(true);
  // The frame's right edge is the column after the view's width; standing in the body's
  // whole width, the view would put it past the screen, so it comes to the last column.
  const int64_t right = std::max<int64_t>(std::min<int64_t>(x + w, t.Size().first - 1), x + 2);
  // The frame includes row y + h, which leaves h - 1 rows inside, the number ListRows returns.
  // Filling comes first because it would wipe out the border and texts.
  toolkit::Fill(x + 1, y + 1, right - 1, y + h - 1, U' ', base, t);
  toolkit::TitledBorder(x, y, right, y + h, title_, toolkit::BRD_SIMPLE, base, t);
  const int64_t listW = ListWidth();
  const int64_t divider = x + 1 + listW;
  if (divider < right) {
    for (int64_t row = y + 1; row < y + h; ++row) t.SetContent(divider, row, U'│', {}, base);
    // The title may run over the divider's top.
    const auto titleEnd = x + 1 + std::min<int64_t>(static_cast<int64_t>(title_.size()), right - x - 2);
    if (divider >= titleEnd) t.SetContent(divider, y, U'┬', {}, base);
    t.SetContent(divider, y + h, U'┴', {}, base);
  }
  const auto hints = static_cast<int64_t>(kHints.size());
  // The hints end just before the right corner and are left out unless at least one edge column
  // stays free on the left.
  if (hints + 2 <= right - x) toolkit::DrawText(right - hints, y + h, kHints, base, t);
  DrawList(t, x + 1, listW, base);
  // When the list leaves no space, this width is zero or negative and DrawVersions returns at
  // once.
  DrawVersions(t, divider + 1, right - divider - 1, base);
}

void ChangesView::DrawList(Terminal& t, int64_t left, int64_t width, CellStyle base) {
  if (rows_.empty()) {
    DrawCut(left, y + 1, "no changes", width, base, t);
    return;
  }
  const int64_t rows = ListRows();
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t index = listTop_ + i;
    if (index >= static_cast<int64_t>(rows_.size())) break;
    const ChangeRow& row = rows_[static_cast<size_t>(index)];
    const bool current = index == cursor_;
    const CellStyle text = current ? base.Reverse(true) : base;
    // The highlight covers the full list width, so it is filled before the mark and path are drawn
    // over it.
    if (current) toolkit::Fill(left, y + 1 + i, left + width - 1, y + 1 + i, U' ', text, t);
    t.SetContent(left, y + 1 + i, MarkRune(row.mark), {}, text.Foreground(MarkColor(row.mark)));
    DrawCut(left + 2, y + 1 + i, row.path, width - 2, text, t);
  }
}

void ChangesView::DrawVersions(Terminal& t, int64_t left, int64_t width, CellStyle base) {
  if (width <= 0) return;
  const std::vector<VersionLine>& lines = Lines();
  const int64_t rows = ListRows();
  // An even width gives the spare column to the right half: 48 splits into 23, the divider and 24.
  const int64_t half = (width - 1) / 2;
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t index = versionsTop_ + i;
    if (index >= static_cast<int64_t>(lines.size())) break;
    const VersionLine& line = lines[static_cast<size_t>(index)];
    const int64_t row = y + 1 + i;
    if (line.header) {
      // A header runs across the full width in both forms, so the inner divider is missing on its
      // row.
      DrawCut(left, row, FromColumn(line.left, versionsLeft_), width, base.Bold(true), t);
      continue;
    }
    if (!sideBySide_) {
      DrawMarked(t, left, row, line.left, line.leftOp, width, versionsLeft_, base);
      continue;
    }
    if (line.hasLeft) DrawMarked(t, left, row, line.left, line.leftOp, half, versionsLeft_, base);
    if (half < width) t.SetContent(left + half, row, U'│', {}, base.Dim(true));
    if (line.hasRight) {
      DrawMarked(t, left + half + 1, row, line.right, line.rightOp, width - half - 1, versionsLeft_, base);
    }
  }
}

}  // namespace kelpo

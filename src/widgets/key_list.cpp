// KeyList: keys, the filter, the cursor window and drawing of the rows on screen.
#include "widgets/key_list.h"

#include <algorithm>

#include "core/utf8.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "widgets/json_document.h"

namespace kelpo {

using toolkit::BuildEK;
using toolkit::BuildEKr;
using toolkit::NewKey;

// Keeps a cursor and a scroll window over rows that stand either for the whole model or, under a
// filter, for the model indexes held in shown_. The cursor and the top count rows, while callbacks
// and callers speak in model indexes; ModelIndex turns one into the other. Keys go to the prompt
// while it is open and to the key map otherwise. A move by key ends in Changed, which scrolls
// first and then reports. ApplyFilter walks the whole model but leaves the cursor alone, so its
// callers place the cursor before calling Changed. Draw asks only for the items on screen.
std::shared_ptr<KeyList> NewKeyList(const std::string& id, CellStyle style) {
  auto l = std::make_shared<KeyList>();
  l->Init(id, style);
  return l;
}

void KeyList::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = true;
  // With vim mode off the wrapped action does not run and the key counts as unhandled.
  auto vim = [this](auto fn) {
    return [this, fn](const KeyEvent&) { return vimMode_ && fn(); };
  };
  auto select = [this](const KeyEvent&) {
    const int64_t i = Current();
    if (i < 0 || !onSelect_) return false;
    onSelect_(i);
    return true;
  };
  auto back = [this](const KeyEvent&) {
    if (!onBack_) return false;
    onBack_();
    return true;
  };
  // Home and End move by the full row count and rely on MoveBy's clamp: from row 3 of 10, End aims
  // at 13 and lands on 9. The handlers hold this list's address, so the map must not serve another
  // list.
  keyMap = toolkit::NewKeyMap({
      NewKey(BuildEK(KeyUp), [this](const KeyEvent&) { return MoveBy(-1); }),
      NewKey(BuildEK(KeyDown), [this](const KeyEvent&) { return MoveBy(1); }),
      NewKey(BuildEK(KeyEnter), select),
      NewKey(BuildEK(KeyPgDn), [this](const KeyEvent&) { return PageDown(); }),
      NewKey(BuildEK(KeyPgUp), [this](const KeyEvent&) { return PageUp(); }),
      NewKey(BuildEK(KeyHome), [this](const KeyEvent&) { return MoveBy(-RowCount()); }),
      NewKey(BuildEK(KeyEnd), [this](const KeyEvent&) { return MoveBy(RowCount()); }),
      NewKey(BuildEK(KeyRight), select),
      NewKey(BuildEK(KeyLeft), back),
      NewKey(BuildEKr(U'q'), back),
      NewKey(BuildEKr(U'/'),
             [this](const KeyEvent&) {
               // Reopens with the filter text in force, so it can be edited rather than typed
               // anew.
               prompt_.Open(prompt_.Text());
               return true;
             }),
      NewKey(BuildEKr(U'j'), vim([this] { return MoveBy(1); })),
      NewKey(BuildEKr(U'k'), vim([this] { return MoveBy(-1); })),
      NewKey(BuildEKr(U'g'), vim([this] { return MoveBy(-RowCount()); })),
      NewKey(BuildEKr(U'G'), vim([this] { return MoveBy(RowCount()); })),
      NewKey(BuildEKr(U'l'), [this, select](const KeyEvent& ev) { return vimMode_ && select(ev); }),
      NewKey(BuildEKr(U'h'), [this, back](const KeyEvent& ev) { return vimMode_ && back(ev); }),
      NewKey(BuildEK(KeyCtrlB), vim([this] { return PageUp(); })),
      NewKey(BuildEK(KeyCtrlF), vim([this] { return PageDown(); })),
  });
}

// The filter state goes before MoveTo runs, because MoveTo reads filtered_ to decide what a row
// means. An index out of range leaves the cursor on row 0, and onChange_ is not called.
void KeyList::SetModel(std::shared_ptr<const KeyListModel> model, int64_t cursor) {
  model_ = std::move(model);
  edgeNote_.clear();
  prompt_.Clear();
  filtered_ = false;
  shown_.clear();
  cursor_ = 0;
  top_ = 0;
  MoveTo(cursor);
}

int64_t KeyList::RowCount() const {
  if (!model_) return 0;
  return filtered_ ? static_cast<int64_t>(shown_.size()) : model_->Size();
}

// With shown_ = {2, 5, 9}, row 1 gives 5 and row 3 gives -1. A list without a model has no rows,
// so it gives -1 as well.
int64_t KeyList::ModelIndex(int64_t row) const {
  if (row < 0 || row >= RowCount()) return -1;
  return filtered_ ? shown_[static_cast<size_t>(row)] : row;
}

int64_t KeyList::Current() const { return ModelIndex(cursor_); }

void KeyList::MoveTo(int64_t index) {
  if (!model_) return;
  if (!filtered_) {
    if (index >= 0 && index < model_->Size()) cursor_ = index;
  } else {
    // The binary search needs shown_ ascending, as ApplyFilter builds it. An item the filter
    // leaves out does not move the cursor.
    auto it = std::lower_bound(shown_.begin(), shown_.end(), index);
    if (it != shown_.end() && *it == index) cursor_ = it - shown_.begin();
  }
  KeepCursorInView();
}

void KeyList::SetTop(int64_t top) {
  top_ = std::max<int64_t>(top, 0);
  KeepCursorInView();
}

// With 5 rows, top 0 and the cursor on 7, the top becomes 3, so rows 3 to 7 show. A frame too
// small for rows counts as having one.
void KeyList::KeepCursorInView() {
  const int64_t rows = std::max<int64_t>(InnerRows(), 1);
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + rows) top_ = cursor_ - rows + 1;
  // No rows left empty below the last key while keys above are hidden (after growing).
  top_ = std::clamp<int64_t>(top_, 0, std::max<int64_t>(RowCount() - rows, 0));
}

void KeyList::Changed() {
  KeepCursorInView();
  const int64_t i = Current();
  // -1 is reported only when no rows are left, not for a cursor that stands outside existing rows.
  if (onChange_ && (i >= 0 || RowCount() == 0)) onChange_(i);
}

// Returns false when the cursor is already at the end it is sent to, so the key stays unhandled
// and onChange_ is not called.
bool KeyList::MoveBy(int64_t rows) {
  const int64_t count = RowCount();
  if (count == 0) return false;
  const int64_t next = std::clamp<int64_t>(cursor_ + rows, 0, count - 1);
  if (next == cursor_) return false;
  cursor_ = next;
  Changed();
  return true;
}

// The steps of the collection listing: a page down is h - 1 rows, a page up h - 2.
bool KeyList::PageDown() {
  (void)MoveBy(std::max<int64_t>(h - 1, 1));
  // Unlike the single steps, paging takes the key even when the cursor cannot move.
  return true;
}

bool KeyList::PageUp() {
  (void)MoveBy(-std::max<int64_t>(h - 2, 1));
  return true;
}

void KeyList::ApplyFilter() {
  shown_.clear();
  filtered_ = !prompt_.Text().empty();
  if (filtered_ && model_) {
    const std::string& query = prompt_.Text();
    for (int64_t i = 0, n = model_->Size(); i < n; ++i) {
      if (ContainsQuery(model_->Item(i), query)) shown_.push_back(i);
    }
  }
}

bool KeyList::ClearFilter() {
  if (!filtered_ && !prompt_.IsOpen()) return false;
  // Read while shown_ still maps the row. Once the filter is gone, rows and model indexes are the
  // same, so this index serves as the new cursor.
  const int64_t was = Current();
  prompt_.Clear();
  ApplyFilter();
  if (was >= 0) cursor_ = was;
  Changed();
  return true;
}

bool KeyList::HandleKey(const KeyEvent& ev) {
  if (!active || !focusable) return false;
  if (prompt_.IsOpen()) {
    // Taken before the prompt sees the key, since cancelling rebuilds the rows and the cursor
    // returns to this item.
    const int64_t was = Current();
    switch (prompt_.HandleKey(ev)) {
      case PromptLine::Outcome::Edited:
        ApplyFilter();
        cursor_ = 0;
        top_ = 0;
        Changed();
        break;
      // The filter was already applied at each edit, so accepting changes neither rows nor cursor.
      case PromptLine::Outcome::Accepted:
        break;
      case PromptLine::Outcome::Cancelled:
        ApplyFilter();
        cursor_ = std::max<int64_t>(was, 0);
        Changed();
        break;
    }
    return true;
  }
  return keyMap.Handle(ev);
}

std::string KeyList::FramedTitle() const {
  if (!model_) return title_;
  const std::string count = filtered_ ? " (" + std::to_string(shown_.size()) + " of " +
                                            std::to_string(model_->Size()) + ")"
                                      : " (" + std::to_string(model_->Size()) + ")";
  // The frame's top edge holds w - 2 characters; the count is kept and the title's start
  // gives way, from a dot on where there is one ("..actor.profile (1)").
  const int64_t room = w - 2 - static_cast<int64_t>(count.size());
  // Below 3 there is no space for ".." and one character of the title, so nothing is cut.
  if (static_cast<int64_t>(title_.size()) <= room || room < 3) return title_ + count;
  std::string_view tail = title_;
  // With w = 20 and the count " (1)", room is 14: "app.actor.profile" keeps its last 12
  // characters, "ctor.profile", and then loses the broken part, giving "..profile (1)".
  tail.remove_prefix(title_.size() - static_cast<size_t>(room - 2));
  if (const size_t dot = tail.find('.'); dot != std::string_view::npos && dot + 1 < tail.size()) {
    tail.remove_prefix(dot + 1);
  }
  return ".." + std::string(tail) + count;
}

void KeyList::DrawRow(Terminal& t, int64_t index, int64_t row, CellStyle rowStyle) const {
  const int64_t width = w - 1;
  const int64_t left = x + 1;
  std::string_view item = model_->Item(index);
  const auto itemLen = static_cast<int64_t>(item.size());
  const std::string note = model_->Note(index);
  const std::string detail = model_->Detail(index);
  const auto noteLen = static_cast<int64_t>(note.size());
  const auto detailLen = static_cast<int64_t>(detail.size());
  constexpr int64_t kGap = 2;  // blanks between the item and its note

  bool showNote = false;
  bool showDetail = false;
  int64_t keep = itemLen;  // characters of the item shown
  if (!note.empty()) {
    if (itemLen + kGap + noteLen <= width) {
      showNote = true;
      showDetail = !detail.empty() && itemLen + kGap + noteLen + 1 + detailLen <= width;
    } else if (!filtered_ && !prompt_.IsOpen() &&
               width - kGap - noteLen - 1 >= kMinShownItem) {
      // The item gives way, down to its first few characters and "…"; while a filter is on
      // the item is what is read, and the note is the one left out.
      showNote = true;
      // With width 20, an item of 13 and a note of 6, keep is 11: 11 + 1 for "…" + 2 + 6 = 20. The
      // detail is then left out.
      keep = width - kGap - noteLen - 1;
    }
  }
  if (!showNote) {
    // Cut, the item leaves its last column to the "…".
    keep = itemLen <= width ? itemLen : std::max<int64_t>(width - 1, 0);
    // A note that was left out does not rule out the detail, which may still fit after one blank.
    showDetail = !detail.empty() && itemLen + 1 + detailLen <= width;
  }

  toolkit::DrawText(left, row, item.substr(0, static_cast<size_t>(keep)), rowStyle, t);
  int64_t used = keep;
  if (keep < itemLen) {
    toolkit::DrawText(left + keep, row, "…", rowStyle, t);
    ++used;
  }
  if (showNote) toolkit::DrawText(left + used + kGap, row, note, rowStyle.Dim(true), t);
  if (showDetail) toolkit::DrawText(left + width - detailLen, row, detail, rowStyle.Dim(true), t);
}

void KeyList::Draw(Terminal& t) {
  if (!visible) return;
  const CellStyle s = active ? style : style.Dim(true);
  toolkit::TitledBorderFilled(x, y, x + w, y + h, FramedTitle(), toolkit::BRD_SIMPLE, s, t);
  // The frame may have changed size since the last move, so the window is fitted again before rows
  // are read.
  KeepCursorInView();

  const int64_t width = w - 1;
  const int64_t rows = InnerRows();
  for (int64_t r = 0; r < rows && width > 0; ++r) {
    const int64_t row = top_ + r;
    const int64_t index = ModelIndex(row);
    if (index < 0) break;
    const bool here = row == cursor_;
    const CellStyle rowStyle = s.Reverse(here);
    // Filled first so that the highlight spans the row, not just its texts.
    if (here) toolkit::Fill(x + 1, y + 1 + r, x + width, y + 1 + r, U' ', rowStyle, t);
    DrawRow(t, index, y + 1 + r, rowStyle);
  }
  if (model_ && RowCount() == 0 && rows > 0) {
    toolkit::DrawText(x + 1, y + 1, filtered_ ? "(no match)" : "(empty)", s.Dim(true), t);
  }
  if (prompt_.IsOpen() || filtered_) {
    prompt_.Draw(t, x + 1, y + h, width - 1, "/", s);
  } else if (!edgeNote_.empty()) {
    const std::u32string note = DecodeUtf8(edgeNote_);
    const auto n = static_cast<int64_t>(note.size());
    // The note needs a blank on each side and is dropped whole if they do not fit. With w = 12 and
    // 3 characters, it starts at x + 8 and its last blank falls on x + 11, just before the corner.
    if (n + 2 <= width - 1) {
      int64_t cx = x + w - 1 - n;
      t.SetContent(cx - 1, y + h, U' ', {}, s);
      const CellStyle ns = active ? edgeNoteStyle_ : edgeNoteStyle_.Dim(true);
      for (const char32_t c : note) t.SetContent(cx++, y + h, c, {}, ns);
      t.SetContent(cx, y + h, U' ', {}, s);
    }
  }
}

}  // namespace kelpo

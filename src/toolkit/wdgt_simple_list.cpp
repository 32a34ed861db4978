// SimpleList: key bindings, cursor and page moves, and drawing of the item window.
#include "toolkit/wdgt_simple_list.h"

#include <algorithm>

#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

// Keeps a list of strings with one selected by cursor and draws the stretch of items around it.
// Single steps report through onChange and Enter through onSelect, while paging and
// SetSelectedIndex move cursor silently. Draw works out the visible range from cursor each time,
// so no scroll position is stored. Clear and Remove leave cursor as it is, which is why the item
// reads go through ValidIndex. Item styles are keyed by index and have to move along with the
// items.
std::shared_ptr<SimpleList> NewSimpleList(const std::string& id, CellStyle style) {
  auto l = std::make_shared<SimpleList>();
  l->Init(id, style);
  return l;
}

void SimpleList::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  focusable = true;
  itemsStyle.clear();

  // Vim-mode paging: Ctrl-B and Ctrl-F as the terminal reports them (key codes with Ctrl).
  auto vimPage = [this](bool up) {
    // up is captured by value because the returned action outlives this call. vimMode is read at
    // each key press, so the mode can change without rebuilding the key map.
    return [this, up](const KeyEvent&) {
      if (!vimMode) return false;
      return up ? PageUp() : PageDn();
    };
  };
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyUp), [this](const KeyEvent&) { return MoveUp(); }),
      NewKey(BuildEK(KeyDown), [this](const KeyEvent&) { return MoveDown(); }),
      NewKey(BuildEK(KeyEnter), [this](const KeyEvent&) { return Select(); }),
      NewKey(BuildEK(KeyPgDn), [this](const KeyEvent&) { return PageDn(); }),
      NewKey(BuildEK(KeyPgUp), [this](const KeyEvent&) { return PageUp(); }),
      NewKey(BuildEKr(U'j'), [this](const KeyEvent&) { return vimMode && MoveDown(); }),
      NewKey(BuildEKr(U'k'), [this](const KeyEvent&) { return vimMode && MoveUp(); }),
      NewKey(BuildEK(KeyCtrlB), vimPage(true)),
      NewKey(BuildEK(KeyCtrlF), vimPage(false)),
  });
}

bool SimpleList::HandleKey(const KeyEvent& ev) {
  if (!active || !focusable) return false;
  return keyMap.Handle(ev);
}

// The text part is capped at 80 and 2 is added for the sides: a longest item of 10 gives 12, one
// of 100 gives 82.
int64_t SimpleList::MinW() const { return std::min<int64_t>(Longest(list), 80) + 2; }

// Empty runes mean no border and skip validation; Draw and the paging steps test for that empty
// value.
void SimpleList::SetBorder(const BorderRunes& runes) {
  border = runes.empty() ? BorderRunes{} : ValidateBorder(runes);
}

void SimpleList::Clear() {
  list.clear();
  itemsStyle.clear();
}

void SimpleList::Remove(const std::string& item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return;
  const int64_t index = it - list.begin();
  list.erase(it);
  // Styles behind the removed item shift down by one and its own style is dropped: with styles at
  // 1, 2 and 4, removing index 2 leaves them at 1 and 3.
  std::map<int64_t, CellStyle> moved;
  for (const auto& [k, s] : itemsStyle) {
    if (k < index) {
      moved.emplace(k, s);
    } else if (k > index) {
      moved.emplace(k - 1, s);
    }
  }
  itemsStyle = std::move(moved);
}

void SimpleList::SetItem(int64_t index, std::string item) {
  if (ValidIndex(index)) list[static_cast<size_t>(index)] = std::move(item);
}

std::string SimpleList::GetSelectedItem() const {
  return ValidIndex(cursor) ? list[static_cast<size_t>(cursor)] : std::string{};
}

void SimpleList::SetSelectedIndex(int64_t index) {
  cursor = std::clamp<int64_t>(index, 0, LastIndex());
}

int64_t SimpleList::LastIndex() const {
  // An empty list gives 0 rather than -1, because std::clamp requires its upper bound not to be
  // below its lower bound of 0.
  return list.empty() ? 0 : static_cast<int64_t>(list.size()) - 1;
}

void SimpleList::NotifyChange() {
  if (!onChange || !ValidIndex(cursor)) return;
  // A copy: the callback may replace the items it is told about.
  const std::string item = list[static_cast<size_t>(cursor)];
  onChange(cursor, item);
}

bool SimpleList::Select() {
  if (!onSelect || !ValidIndex(cursor)) return false;
  const std::string item = list[static_cast<size_t>(cursor)];
  // The callback's result decides whether Enter counts as consumed.
  return onSelect(cursor, item);
}

bool SimpleList::MoveUp() {
  if (cursor > 0) {
    --cursor;
    NotifyChange();
    return true;
  }
  // Without wrapping, a step past the top is reported as not consumed.
  if (!cursorWrap) return false;
  cursor = LastIndex();
  NotifyChange();
  return true;
}

bool SimpleList::MoveDown() {
  // The size is made signed before subtracting: an empty list gives -2 and the test fails, where
  // an unsigned size would wrap to a huge number.
  if (cursor <= static_cast<int64_t>(list.size()) - 2) {
    ++cursor;
    NotifyChange();
    return true;
  }
  if (!cursorWrap) return false;
  cursor = 0;
  NotifyChange();
  return true;
}

bool SimpleList::PageDn() {
  const int64_t step = border.empty() ? h : h - 1;
  // Stops at the last item: with h 10, no border and 25 items, a page down from 20 lands on 24.
  // The key is consumed even if cursor stays put.
  cursor = std::clamp<int64_t>(cursor + step, 0, LastIndex());
  return true;
}

bool SimpleList::PageUp() {
  const int64_t step = border.empty() ? h : h - 2;
  cursor = std::clamp<int64_t>(cursor - step, 0, LastIndex());
  return true;
}

void SimpleList::Draw(Terminal& t) {
  const CellStyle s = active ? style : style.Dim(true);
  int64_t b = 0;
  if (!border.empty()) {
    b = 2;
    if (!title.empty()) {
      TitledBorderFilled(x, y, x + w, y + h, title, border, s, t);
    } else {
      BorderFilled(x, y, x + w, y + h, border, s, t);
    }
  }
  if (list.empty()) return;

  const int64_t n = static_cast<int64_t>(list.size());
  const int64_t rows = h - b;
  const int64_t half = rows / 2;
  int64_t first = 0;
  int64_t last = 0;
  if (n <= h - 2) {
    first = 0;
    last = n - 1;
  } else if (cursor < half) {
    first = 0;
    last = rows + 1;
  } else if (cursor > n - half) {
    first = n - rows + 1;
    last = n - 1;
  } else {
    // Away from both ends the selected item sits half a window down: with a border and h 12, rows
    // is 10 and half is 5, so cursor 20 of 50 items starts the range at 15.
    first = cursor - half;
    last = first + rows + 1;
  }
  first = std::max<int64_t>(first, 0);
  // The ranges above can run past the list: with nine items, h 10, no border and cursor 0, last
  // comes out as 11 and is cut to 8.
  last = std::min<int64_t>(last, n - 1);

  const int64_t room = w - b;
  for (int64_t k = first; k <= last; ++k) {
    std::string_view text = list[static_cast<size_t>(k)];
    // The sign test keeps a negative room from being cast to a huge unsigned length.
    if (room >= 0 && static_cast<int64_t>(text.size()) > room) {
      text = text.substr(0, static_cast<size_t>(room));
    }
    auto styled = itemsStyle.find(k);
    // An item's own style replaces s entirely, so such an item is not dimmed while the list is
    // inactive.
    const CellStyle base = styled != itemsStyle.end() ? styled->second : s;
    DrawText(x + 1, y + 1 + (k - first), text, base.Reverse(k == cursor), t);
  }
}

}  // namespace kelpo::toolkit

// MenuItem: selection among sub-items, hot keys, pressing and the three drawings
// (plain entry, highlighted entry, open drop-down).
#include "toolkit/wdgt_menu_item.h"

#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/event_helpers.h"
#include "toolkit/helpers/text_helpers.h"

namespace kelpo::toolkit {

// Implements a menu entry that can hold further entries of the same type, so key handling and
// drawing recurse into sub-items. The entry's cursor decides which sub-item is selected, and
// updateActive copies that choice into the sub-items' active flags; it has to run after each
// change of cursor or items. HandleKey tries hot keys before the key map, whose Enter binding
// leads to Press. Draw shows a closed entry, a highlighted one or an open drop-down, depending on
// expanded and on whether there are sub-items.
bool HotKeyMatches(char32_t hotKey, char32_t c) { return hotKey != 0 && RuneEqualsNC(c, hotKey); }

bool HotKeyMatches(char32_t hotKey, const KeyEvent& ev) { return HotKeyMatches(hotKey, ev.Rune()); }

MenuItemPtr NewMenuItem(const std::string& id, CellStyle style) {
  auto item = std::make_shared<MenuItem>();
  item->Init(id, style);
  return item;
}

void MenuItem::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = true;
  updateActive();
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyUp), [this](const KeyEvent& ev) { return MoveUp(ev); }),
      NewKey(BuildEK(KeyDown), [this](const KeyEvent& ev) { return MoveDown(ev); }),
      NewKey(BuildEK(KeyEnter), [this](const KeyEvent& ev) { return Press(ev); }),
  });
}

void MenuItem::AddItems(std::vector<MenuItemPtr> more) {
  for (auto& item : more) {
    if (item) items.push_back(std::move(item));
  }
  // cursor is unchanged here, so the first sub-item ever added becomes the selected one and later
  // additions leave the selection alone.
  updateActive();
}

MenuItemPtr MenuItem::FindItem(const std::string& itemId) const {
  for (const auto& item : items) {
    if (item->Id() == itemId) return item;
    if (MenuItemPtr found = item->FindItem(itemId)) return found;
  }
  return nullptr;
}

// The sub-items' flags and cursor are left as they are, so an entry that is closed and opened
// again shows the same selection.
void MenuItem::SetActive(bool b) {
  active = b;
  if (!manualExpand) expanded = b;
}

void MenuItem::updateActive() {
  for (size_t i = 0; i < items.size(); ++i) {
    items[i]->SetActive(static_cast<int64_t>(i) == cursor);
  }
}

bool MenuItem::Move(int64_t step) {
  const auto n = static_cast<int64_t>(items.size());
  if (n == 0) return false;
  const int64_t start = cursor;
  int64_t i = start;
  // Wraps at both ends. The starting sub-item is not tested: when all the others are disabled or
  // invisible, the walk ends where it began and the key still counts as consumed.
  do {
    i = ((i + step) % n + n) % n;
  } while (i != start && (items[i]->IsDisabled() || !items[i]->Visible()));
  cursor = i;
  updateActive();
  return true;
}

bool MenuItem::MoveUp(const KeyEvent&) { return Move(-1); }

bool MenuItem::MoveDown(const KeyEvent&) { return Move(1); }

// The entry's own action takes precedence, so sub-items receive Enter only when none is set.
// Sub-items are only ever appended, which keeps cursor a valid index once there is one.
bool MenuItem::Press(const KeyEvent& ev) {
  if (onPressed) return onPressed();
  if (!items.empty()) return items[cursor]->HandleKey(ev);
  return false;
}

bool MenuItem::HandleKey(const KeyEvent& ev) {
  // A disabled entry is never pressed, whether by Enter, by a hot key or through its parent.
  if (!active || disabled) return false;
  // The Enter event carries the character 0, which matches no hot key, so the nested call goes on
  // to the key map instead of recursing again.
  if (HotKeyMatches(hotKey, ev)) return HandleKey(KeyEvent(KeyEnter, 0, ModNone));
  for (size_t i = 0; i < items.size(); ++i) {
    if (!HotKeyMatches(items[i]->GetHotKey(), ev)) continue;
    // The hot key of the selected sub-item is handed on to it; for another sub-item it only moves
    // the selection, so a second press is needed to activate it.
    if (items[i]->Active()) return items[i]->HandleKey(ev);
    cursor = static_cast<int64_t>(i);
    updateActive();
    return true;
  }
  return keyMap.Handle(ev);
}

int64_t MenuItem::WantW() const {
  auto want = static_cast<int64_t>(label.size()) + 4;
  for (const auto& item : items) {
    const int64_t sub = item->WantW();
    // The extra 2 leaves a margin around the sub-items: "File" alone wants 8, but with one
    // sub-item wanting 12 it wants 14.
    if (sub > want) want = sub + 2;
  }
  return want;
}

int64_t MenuItem::WantH() const {
  if (items.empty()) return 1;
  int64_t sum = 1;
  for (const auto& item : items) sum += item->WantH();
  return sum;
}

void MenuItem::DrawLabel(int64_t col, int64_t row, CellStyle labelStyle, Terminal& t) const {
  bool marked = false;
  for (char32_t c : DecodeUtf8(label)) {
    CellStyle cs = labelStyle;
    // Only the first match is underlined: with hot key 's', "Settings" gets one underlined letter.
    if (!marked && HotKeyMatches(hotKey, c)) {
      cs = cs.Underline(true);
      marked = true;
    }
    t.SetContent(col++, row, c, U"", cs);
  }
}

void MenuItem::Draw(Terminal& t) {
  if (!visible) return;
  const CellStyle entry = style.Dim(disabled).Italic(disabled);
  const auto chars = static_cast<int64_t>(DecodeUtf8(label).size());

  if (!expanded) {
    t.SetContent(x, y, U' ', U"", entry);
    DrawLabel(x + 1, y, entry, t);
    t.SetContent(x + 1 + chars, y, U' ', U"", entry);
    return;
  }
  if (items.empty()) {
    t.SetContent(x, y, U' ', U"", entry);
    DrawLabel(x + 1, y, entry.Reverse(true), t);
    t.SetContent(x + 1 + chars, y, U' ', U"", entry);
    return;
  }

  t.SetContent(x, y, U'╭', U"", entry);
  DrawLabel(x + 1, y, entry.Reverse(true), t);
  t.SetContent(x + 1 + chars, y, U'╮', U"", entry);
  BorderFilled(x - 1, y + 1, x + WantW(), y + WantH() + 1, BRD_CSIMPLE, style, t);
  // Must follow the box, since it overwrites part of its top edge to join it to the label. For
  // "File" the corners land at x and x + 5, right under those drawn on row y.
  DrawText(x, y + 1, "╯" + std::string(label.size(), ' ') + "╰", style, t);

  // Sub-items always sit inside the box, whether or not the entry was given a width.
  const int64_t col = x + 1;
  int64_t row = y + 2;
  for (const auto& item : items) {
    item->SetPos({col, row++});
    item->Draw(t);
  }
}

}  // namespace kelpo::toolkit

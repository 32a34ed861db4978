// Menu: moves, key routing (selected entry, own bindings, hot keys), resizing,
// and the bar and column drawings.
#include "toolkit/wdgt_menu.h"

#include <algorithm>

#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"

namespace kelpo::toolkit {

// Runs a list of menu entries as a one-row bar or a column, with cursor naming the selected one.
// Drawing is what tells the entries about the selection: DrawBar and DrawColumn call SetActive on
// each entry they show, and an entry consumes no key unless it is active, so a new selection
// reaches its entry at the next draw. HandleKey offers a key to the selected entry first, then to
// the menu's own bindings, then to the entries' hot keys. Close ends a press by returning cursor
// to 0 and deactivating the menu.
MenuPtr NewMenu(const std::string& id, CellStyle style) {
  auto menu = std::make_shared<Menu>();
  menu->Init(id, style);
  return menu;
}

void Menu::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  focusable = true;
  // Both axes are bound here and each move checks menuType when it runs, so SetType may be called
  // after Init without building the map again.
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyRight), [this](const KeyEvent& ev) { return MoveRight(ev); }),
      NewKey(BuildEK(KeyLeft), [this](const KeyEvent& ev) { return MoveLeft(ev); }),
      NewKey(BuildEK(KeyUp), [this](const KeyEvent& ev) { return MoveUp(ev); }),
      NewKey(BuildEK(KeyDown), [this](const KeyEvent& ev) { return MoveDown(ev); }),
      NewKey(BuildEK(KeyEnter),
             [this](const KeyEvent&) { return onPressed ? onPressed() : false; }),
  });
}

void Menu::AddItems(std::vector<MenuItemPtr> more) {
  int64_t widest = 0;
  for (auto& item : more) {
    if (!item) continue;
    // The width must be read before the move below, which leaves item empty. Null entries are
    // skipped above, so items never holds one and the other loops dereference entries unchecked.
    widest = std::max(widest, item->WantW());
    items.push_back(std::move(item));
  }
  w = widest;
}

void Menu::RemoveItems(const std::vector<MenuItemPtr>& gone) {
  std::erase_if(items, [&](const MenuItemPtr& item) {
    return std::find(gone.begin(), gone.end(), item) != gone.end();
  });
  const auto n = static_cast<int64_t>(items.size());
  // Keeps cursor a valid index: with five entries and cursor 4, removing two leaves n at 3 and
  // moves cursor to 2. An emptied list gives 0.
  if (cursor >= n) cursor = n == 0 ? 0 : n - 1;
}

MenuItemPtr Menu::GetItem(int64_t i) const {
  if (i < 0 || i >= static_cast<int64_t>(items.size())) return nullptr;
  return items[static_cast<size_t>(i)];
}

MenuItemPtr Menu::FindItem(const std::string& itemId) const {
  for (const auto& item : items) {
    if (item->Id() == itemId) return item;
    if (MenuItemPtr found = item->FindItem(itemId)) return found;
  }
  return nullptr;
}

MenuItemPtr Menu::CreateMenuItem(const std::string& itemLabel, PressAction action, char32_t hotKey,
                                 std::vector<MenuItemPtr> subItems) const {
  return CreateMenuItemWithId("menuitem-" + itemLabel, itemLabel, std::move(action), hotKey,
                              std::move(subItems));
}

MenuItemPtr Menu::CreateMenuItemWithId(const std::string& itemId, const std::string& itemLabel,
                                       PressAction action, char32_t hotKey,
                                       std::vector<MenuItemPtr> subItems) const {
  MenuItemPtr item = NewMenuItem(itemId, CellStyle());
  item->SetMenuType(MenuTypeVertical);
  item->SetHotKey(hotKey);
  item->SetLabel(itemLabel);
  item->SetOnPressed(std::move(action));
  // The new item's cursor is 0, so adding the sub-items also marks the first non-null one as
  // active.
  item->AddItems(std::move(subItems));
  return item;
}

bool Menu::MoveRight(const KeyEvent&) {
  const auto n = static_cast<int64_t>(items.size());
  if (menuType != MenuTypeHorizontal || n == 0) return false;
  cursor = (cursor + 1) % n;
  return true;
}

bool Menu::MoveLeft(const KeyEvent&) {
  const auto n = static_cast<int64_t>(items.size());
  if (menuType != MenuTypeHorizontal || n == 0) return false;
  // Adding n first keeps the dividend from going negative: from cursor 0 with four entries, (0 + 4
  // - 1) % 4 selects 3.
  cursor = (cursor + n - 1) % n;
  return true;
}

bool Menu::Step(int64_t step) {
  const auto n = static_cast<int64_t>(items.size());
  if (menuType != MenuTypeVertical || n == 0) return false;
  const int64_t start = cursor;
  int64_t i = start;
  do {
    // The % operator keeps the sign of its dividend, so n is added back: from 0 with step -1 and n
    // 3, -1 % 3 is -1 and (-1 + 3) % 3 is 2. Coming round to start ends the loop, so a column with
    // no other visible entry keeps its selection.
    i = ((i + step) % n + n) % n;
  } while (i != start && !items[static_cast<size_t>(i)]->Visible());
  cursor = i;
  return true;
}

bool Menu::MoveUp(const KeyEvent&) { return Step(-1); }

bool Menu::MoveDown(const KeyEvent&) { return Step(1); }

void Menu::Close() {
  cursor = 0;
  active = false;
}

bool Menu::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  // The selected entry goes first so that an open drop-down can use Up, Down and Enter before the
  // menu's own bindings see them. Of the keys it consumes, only Enter closes the menu here.
  if (MenuItemPtr selected = GetItem(cursor); selected && selected->HandleKey(ev)) {
    if (ev.Key() == KeyEnter) Close();
    return true;
  }
  if (keyMap.Handle(ev)) return true;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemPtr& item = items[i];
    if (!HotKeyMatches(item->GetHotKey(), ev)) continue;
    // An entry that is not active yet, or that declines the key, is only selected. With duplicate
    // hot keys the first entry in the list wins.
    if (item->Active() && item->HandleKey(ev)) {
      Close();
    } else {
      cursor = static_cast<int64_t>(i);
    }
    return true;
  }
  return false;
}

void Menu::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  for (const auto& item : items) {
    if (item->Expanded()) {
      item->HandleResize(Coord{item->WantW(), item->WantH()}.ResizeEvent());
    } else if (menuType == MenuTypeHorizontal) {
      // Label length plus one blank on each side: "File" gets width 6, the same step DrawBar uses
      // between entries. A closed entry in a column is not resized here; DrawColumn sets its size.
      const auto width = static_cast<int64_t>(item->Label().size()) + 2;
      item->HandleResize(Coord{width, 1}.ResizeEvent());
    }
  }
}

void Menu::Draw(Terminal& t) {
  if (menuType == MenuTypeHorizontal) {
    DrawBar(t);
  } else if (menuType == MenuTypeVertical) {
    DrawColumn(t);
  }
}

void Menu::DrawBar(Terminal& t) {
  const bool entries = ShowsEntries();
  if (label.empty() && !entries) return;
  const CellStyle text = style.Reverse(active);
  int64_t col = x + 2;
  if (!label.empty()) {
    DrawText(x, y, label, text, t);
    // With the label "Menu" at x the entries start at x + 8, four columns after its end; without a
    // label they start at x + 2.
    col = x + static_cast<int64_t>(label.size()) + 4;
  }
  if (!entries) return;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemPtr& item = items[i];
    // SetActive has to come before Draw, because it also sets the entry's expanded state unless
    // manual expansion is on, and that state picks the drawing.
    item->SetActive(active && static_cast<int64_t>(i) == cursor);
    item->SetPos({col, y});
    item->Draw(t);
    col += static_cast<int64_t>(item->Label().size()) + 2;
  }
}

void Menu::DrawColumn(Terminal& t) {
  if (!visible) return;
  const auto n = static_cast<int64_t>(items.size());
  const int64_t wantW = WantW();
  const int64_t wantH = WantH();
  if (active) {
    // The box ends one row below the last entry; with a label this is row y + WantH + 1.
    BorderFilled(x - 1, y + 1, x + wantW, y + 2 + n, BRD_CSIMPLE, style, t);
    DrawText(x, y, label, style.Reverse(true), t);
  } else {
    DrawText(x, y, label, style, t);
  }
  if (!ShowsEntries()) return;
  int64_t row = y + 2;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemPtr& item = items[i];
    item->SetActive(active && static_cast<int64_t>(i) == cursor);
    item->SetSize({wantW, wantH});
    // An invisible entry draws nothing but still takes its row, in step with the box height, which
    // counts all entries.
    item->SetPos({x, row++});
    item->Draw(t);
  }
}

int64_t Menu::WantW() const {
  auto want = static_cast<int64_t>(label.size());
  for (const auto& item : items) want = std::max(want, item->WantW());
  return want;
}

int64_t Menu::WantH() const {
  if (menuType == MenuTypeHorizontal) return 1;
  return static_cast<int64_t>(items.size()) + (label.empty() ? 0 : 1);
}

// Counts label text alone, without the gaps DrawBar leaves: the label "Menu" with entries "File"
// and "Edit" needs 12 in a bar and 4 in a column.
int64_t Menu::MinW() const {
  if (menuType == MenuTypeHorizontal) {
    auto sum = static_cast<int64_t>(label.size());
    for (const auto& item : items) sum += static_cast<int64_t>(item->Label().size());
    return sum;
  }
  if (menuType == MenuTypeVertical) {
    auto widest = static_cast<int64_t>(label.size());
    for (const auto& item : items) {
      widest = std::max(widest, static_cast<int64_t>(item->Label().size()));
    }
    return widest;
  }
  return 0;
}

int64_t Menu::MinH() const {
  if (menuType == MenuTypeHorizontal) return 1;
  if (menuType == MenuTypeVertical) {
    return static_cast<int64_t>(items.size()) + (label.empty() ? 0 : 1);
  }
  return 0;
}

}  // namespace kelpo::toolkit

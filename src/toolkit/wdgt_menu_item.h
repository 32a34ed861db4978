// MenuItem: one entry of a menu, with an optional hot key, press action and
// sub-items that open as a drop-down box under the entry while it is expanded.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/layout_flags.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

// A press action; returns true when it consumed the press. An empty function is no action.
using PressAction = std::function<bool()>;

class MenuItem;
using MenuItemPtr = std::shared_ptr<MenuItem>;

// Whether the character equals a non-zero hot key, ignoring letter case.
bool HotKeyMatches(char32_t hotKey, char32_t c);
// Whether the event's character matches the hot key; key code and modifiers are ignored.
bool HotKeyMatches(char32_t hotKey, const KeyEvent& ev);

class MenuItem : public WidgetBase {
 public:
  MenuItem() = default;
  // The key bindings refer to this object, so an item is never copied.
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  void Init(const std::string& id, CellStyle style) override;

  void AddItems(std::vector<MenuItemPtr> items);
  template <class... Items>
  requires(std::convertible_to<Items, MenuItemPtr>&&...) void AddItems(const Items&... items) {
    AddItems(std::vector<MenuItemPtr>{MenuItemPtr(items)...});
  }
  const std::vector<MenuItemPtr>& GetItems() const { return items; }
  // The first item with this id among the sub-items and their own sub-items, depth first.
  MenuItemPtr FindItem(const std::string& itemId) const;

  void SetLabel(std::string text) { label = std::move(text); }
  const std::string& Label() const { return label; }
  void SetHotKey(char32_t key) { hotKey = key; }
  char32_t GetHotKey() const { return hotKey; }
  void SetMenuType(MenuType type) { menuType = type; }
  MenuType GetMenuType() const { return menuType; }
  void SetOnPressed(PressAction action) { onPressed = std::move(action); }
  void SetDisabled(bool b) { disabled = b; }
  bool IsDisabled() const { return disabled; }
  bool Expanded() const { return expanded; }
  // Opens or closes the entry now; the next selection change overrides it unless
  // manual expansion is on.
  void Expand(bool b) { expanded = b; }
  void SetManualExpand(bool b) { manualExpand = b; }
  int64_t Cursor() const { return cursor; }

  // Selected or deselected; expanded follows unless manual expansion is on.
  void SetActive(bool b) override;

  // Move the sub-item selection, skipping disabled and invisible sub-items and
  // wrapping at both ends; not consumed only when there are no sub-items.
  bool MoveUp(const KeyEvent& ev);
  bool MoveDown(const KeyEvent& ev);

  // Inactive and disabled items consume nothing.
  bool HandleKey(const KeyEvent& ev) override;
  void Draw(Terminal& t) override;
  int64_t WantW() const override;
  int64_t WantH() const override;
  int64_t MinW() const override { return w; }
  int64_t MinH() const override { return h; }
  bool Focusable() const override { return focusable && !disabled; }

 private:
  bool Press(const KeyEvent& ev);
  bool Move(int64_t step);
  void updateActive();
  void DrawLabel(int64_t col, int64_t row, CellStyle labelStyle, Terminal& t) const;

  std::string label;
  MenuType menuType = MenuTypeHorizontal;
  int64_t cursor = 0;
  std::vector<MenuItemPtr> items;
  PressAction onPressed;
  char32_t hotKey = 0;
  bool manualExpand = false;
  bool expanded = false;
  bool disabled = false;
};

MenuItemPtr NewMenuItem(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

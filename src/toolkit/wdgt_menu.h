// Menu: a list of menu items shown as a one-row bar or a column, one of them
// selected; also the factory of menu items.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/layout_flags.h"
#include "toolkit/wdgt_menu_item.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class Menu : public WidgetBase {
 public:
  Menu() = default;
  // The key bindings refer to this object, so a menu is never copied.
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  void Init(const std::string& id, CellStyle style) override;

  void SetType(MenuType type) { menuType = type; }
  MenuType Type() const { return menuType; }
  void SetLabel(std::string text) { label = std::move(text); }
  const std::string& Label() const { return label; }
  void SetOnPressed(PressAction action) { onPressed = std::move(action); }
  int64_t Cursor() const { return cursor; }

  // Appends the items; the width becomes the greatest WantW among them (0 for none).
  void AddItems(std::vector<MenuItemPtr> more);
  template <class... Items>
  requires(std::convertible_to<Items, MenuItemPtr>&&...) void AddItems(const Items&... more) {
    AddItems(std::vector<MenuItemPtr>{MenuItemPtr(more)...});
  }
  // Removes the given items (by identity) and keeps the selection within the rest.
  void RemoveItems(const std::vector<MenuItemPtr>& gone);
  const std::vector<MenuItemPtr>& GetItems() const { return items; }
  // The item at index i; nullptr when out of range.
  MenuItemPtr GetItem(int64_t i) const;
  // The first item with this id, searching entries and then their sub-items, depth first.
  MenuItemPtr FindItem(const std::string& itemId) const;

  // A new vertical item with id "menuitem-<label>" and the default style; the menu
  // itself is left unchanged. `action` may be empty, `hotKey` 0 for none.
  MenuItemPtr CreateMenuItem(const std::string& label, PressAction action, char32_t hotKey,
                             std::vector<MenuItemPtr> subItems = {}) const;
  template <class... Items>
  requires(sizeof...(Items) > 0 && (std::convertible_to<Items, MenuItemPtr> && ...)) MenuItemPtr
      CreateMenuItem(const std::string& label, PressAction action, char32_t hotKey,
                     const Items&... subItems)
  const {
    return CreateMenuItem(label, std::move(action), hotKey,
                          std::vector<MenuItemPtr>{MenuItemPtr(subItems)...});
  }
  MenuItemPtr CreateMenuItemWithId(const std::string& itemId, const std::string& label,
                                   PressAction action, char32_t hotKey,
                                   std::vector<MenuItemPtr> subItems = {}) const;

  // Horizontal menus only: select the next / previous entry, wrapping.
  bool MoveRight(const KeyEvent& ev);
  bool MoveLeft(const KeyEvent& ev);
  // Vertical menus only: select the entry above / below, skipping invisible ones, wrapping.
  bool MoveUp(const KeyEvent& ev);
  bool MoveDown(const KeyEvent& ev);

  bool HandleKey(const KeyEvent& ev) override;
  void HandleResize(const ResizeEvent& ev) override;
  void Draw(Terminal& t) override;
  int64_t WantW() const override;
  int64_t WantH() const override;
  int64_t MinW() const override;
  int64_t MinH() const override;
  bool Focusable() const override { return true; }

 private:
  bool ShowsEntries() const { return expanded || (active && !manualExpand); }
  bool Step(int64_t step);
  void Close();
  void DrawBar(Terminal& t);
  void DrawColumn(Terminal& t);

  std::string label;
  MenuType menuType = MenuTypeHorizontal;
  int64_t cursor = 0;
  std::vector<MenuItemPtr> items;
  PressAction onPressed;
  bool manualExpand = false;
  bool expanded = false;
};

using MenuPtr = std::shared_ptr<Menu>;

MenuPtr NewMenu(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

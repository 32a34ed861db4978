// TopMenuLayout: a menu bar on the top row over one body widget. Esc or Alt+Space
// opens and closes the bar; while it is open the bar takes the keys.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/layout_flags.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_menu_item.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class TopMenuLayout : public WidgetBase {
 public:
  TopMenuLayout() = default;
  // The key bindings refer to this object, so a layout is never copied.
  TopMenuLayout(const TopMenuLayout&) = delete;
  TopMenuLayout& operator=(const TopMenuLayout&) = delete;

  void Init(const std::string& id, CellStyle style) override;

  // Stores the body; it is sized, placed and activated by the next resize, key or SetActive.
  void SetWidget(WidgetPtr body) { widget = std::move(body); }
  const WidgetPtr& GetWidget() const { return widget; }
  const MenuPtr& Menu() const { return menu; }
  void AddMenuItems(std::vector<MenuItemPtr> items);
  template <class... Items>
  requires(std::convertible_to<Items, MenuItemPtr>&&...) void AddMenuItems(const Items&... items) {
    AddMenuItems(std::vector<MenuItemPtr>{MenuItemPtr(items)...});
  }

  // Opens a closed menu or closes an open one; the body becomes inactive while it is open.
  // False only without a menu.
  bool ToggleMenu();
  // Closes the menu when it is open and makes the body active again.
  void CloseMenu();

  LayoutFlag GetLayoutFlags() const { return layoutFlags; }
  void AddLayoutFlag(LayoutFlag f) { layoutFlags = layoutFlags.Add(f); }
  void RemoveLayoutFlag(LayoutFlag f) { layoutFlags = layoutFlags.Remove(f); }

  // Shortcuts to the menu's item factory and lookup.
  MenuItemPtr CreateMenuItem(const std::string& label, PressAction action, char32_t hotKey,
                             std::vector<MenuItemPtr> subItems = {}) const;
  MenuItemPtr FindItem(const std::string& itemId) const;
  void RemoveMenuItems(const std::vector<MenuItemPtr>& items);
  // Change the item with this id, if there is one.
  void SetItemDisabled(const std::string& itemId, bool disabled);
  void SetItemVisible(const std::string& itemId, bool visible);

  void SetLogger(std::function<void(const std::string&)> sink) { logger = std::move(sink); }
  // Passes the message to the logger, if one is set.
  void Log(const std::string& message) const;

  bool HandleKey(const KeyEvent& ev) override;
  void HandleResize(const ResizeEvent& ev) override;
  void HandleTime(const TickEvent& ev) override;
  void Draw(Terminal& t) override;
  void SetActive(bool b) override;
  int64_t MinW() const override { return 0; }
  int64_t MinH() const override { return 0; }

 private:
  MenuPtr menu;
  WidgetPtr widget;
  LayoutFlag layoutFlags = 0;
  std::function<void(const std::string&)> logger;
};

using TopMenuLayoutPtr = std::shared_ptr<TopMenuLayout>;

TopMenuLayoutPtr NewTopMenuLayout(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

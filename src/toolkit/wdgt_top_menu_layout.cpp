// TopMenuLayout: menu toggling, key routing between bar and body, placing the body
// below the bar, and drawing the bar over the body.
#include "toolkit/wdgt_top_menu_layout.h"

#include <algorithm>

#include "toolkit/wdgt_blank.h"

namespace kelpo::toolkit {

// Passes keys, ticks, sizes and drawing on to a one-row menu and a body below it. Init creates the
// menu and a blank body, so it has to run before items are added. The menu's active flag decides
// where a key goes: the layout's own bindings are tried first, then either the open menu or the
// body. A resize sizes the body before placing it, because alignment depends on the size the body
// ends up with.
TopMenuLayoutPtr NewTopMenuLayout(const std::string& id, CellStyle style) {
  auto layout = std::make_shared<TopMenuLayout>();
  layout->Init(id, style);
  return layout;
}

void TopMenuLayout::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  // On a first Init there is no body yet, so this sets only the layout's own flag.
  SetActive(true);
  menu = NewMenu(id + ".mainmenu", CellStyle());
  menu->SetActive(false);
  menu->SetType(MenuTypeHorizontal);
  widget = NewBlankWidget("blank");
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyEsc), [this](const KeyEvent&) { return ToggleMenu(); }),
      NewKey(KeyEvent(KeyRune, U' ', ModAlt), [this](const KeyEvent&) { return ToggleMenu(); }),
  });
}

void TopMenuLayout::AddMenuItems(std::vector<MenuItemPtr> items) {
  if (menu) menu->AddItems(std::move(items));
}

bool TopMenuLayout::ToggleMenu() {
  if (!menu) return false;
  menu->SetActive(!menu->Active());
  // The menu is asked again after the change, so the body gets the opposite of its new state.
  if (widget) widget->SetActive(!menu->Active());
  return true;
}

void TopMenuLayout::CloseMenu() {
  // Checked first because toggling a closed menu would open it.
  if (menu && menu->Active()) ToggleMenu();
}

MenuItemPtr TopMenuLayout::CreateMenuItem(const std::string& label, PressAction action,
                                          char32_t hotKey,
                                          std::vector<MenuItemPtr> subItems) const {
  if (!menu) return nullptr;
  return menu->CreateMenuItem(label, std::move(action), hotKey, std::move(subItems));
}

MenuItemPtr TopMenuLayout::FindItem(const std::string& itemId) const {
  return menu ? menu->FindItem(itemId) : nullptr;
}

void TopMenuLayout::RemoveMenuItems(const std::vector<MenuItemPtr>& items) {
  if (menu) menu->RemoveItems(items);
}

void TopMenuLayout::SetItemDisabled(const std::string& itemId, bool disabled) {
  if (MenuItemPtr item = FindItem(itemId)) item->SetDisabled(disabled);
}

void TopMenuLayout::SetItemVisible(const std::string& itemId, bool isVisible) {
  if (MenuItemPtr item = FindItem(itemId)) item->SetVisible(isVisible);
}

void TopMenuLayout::Log(const std::string& message) const {
  if (logger) logger(message);
}

bool TopMenuLayout::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  if (keyMap.Handle(ev)) return true;
  // An open menu's answer is final: a key it declines is not offered to the body.
  if (menu && menu->Active()) return menu->HandleKey(ev);
  if (!widget) return false;
  // Hold a reference: the key may make the owner replace the body.
  const WidgetPtr body = widget;
  // A body set since the last activation may still be inactive, and widgets that check the flag
  // would decline the key.
  body->SetActive(true);
  const bool consumed = body->HandleKey(ev);
  body->SetActive(true);
  return consumed;
}

void TopMenuLayout::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  if (menu) {
    menu->SetPos({0, 0});
    menu->SetSize({w, 1});
  }
  if (!widget) return;
  // A terminal of height 0 gives the body no rows rather than a negative height.
  widget->HandleResize(Coord{w, std::max<int64_t>(h - 1, 0)}.ResizeEvent());
  int64_t bx = 0;
  int64_t by = 1;
  switch (layoutFlags.AlignH()) {
    case AlignHRight:
      // The body may keep a width other than the one offered: with w 80 and a body 30 wide, it
      // starts at column 50.
      bx = w - widget->GetW();
      break;
    case AlignHCenter:
      bx = w / 2 - widget->GetW() / 2;
      break;
    default:
      break;
  }
  switch (layoutFlags.AlignV()) {
    case AlignVBottom:
      by = h - widget->GetH();
      break;
    case AlignVCenter:
      by = h / 2 - widget->GetH() / 2;
      break;
    default:
      break;
  }
  widget->SetPos({bx, by});
}

void TopMenuLayout::HandleTime(const TickEvent& ev) {
  if (menu) menu->HandleTime(ev);
  if (widget) widget->HandleTime(ev);
}

void TopMenuLayout::Draw(Terminal& t) {
  if (!visible) return;
  const Coord origin{x, y};
  // The body is drawn first so that whatever an open menu paints below its row covers it.
  if (widget) origin.DrawOffset(*widget, t);
  if (menu) origin.DrawOffset(*menu, t);
}

void TopMenuLayout::SetActive(bool b) {
  active = b;
  // The menu keeps its own state, so deactivating the layout does not close an open menu.
  if (widget) widget->SetActive(b);
}

}  // namespace kelpo::toolkit

// SimpleListWithHelp: building the two children, splitting the box between them on
// resize, and drawing them relative to the composite.
#include "widgets/list_with_help.h"

#include <algorithm>

namespace kelpo {

// Builds a list above a help strip and sizes, moves and draws the two as one box. Init has to run
// before the other methods, because they use both children without checking them. Activity is read
// at resize time to decide whether the strip gets height.
std::shared_ptr<SimpleListWithHelp> NewSimpleListWithHelp(const std::string& id, CellStyle style) {
  auto w = std::make_shared<SimpleListWithHelp>();
  w->Init(id, style);
  return w;
}

void SimpleListWithHelp::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;
  visible = true;
  list = toolkit::NewSimpleList(id + ".list", style);
  help = toolkit::NewText(id + ".help", style);
  help->SetVisible(true);
  help->SetFocusable(false);
  help->SetKeyMap(toolkit::BlankKeyMap());
  help->SetText("");
}

void SimpleListWithHelp::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  // An inactive list gives the strip no rows: in a box 20 high with help wanting 3, the list gets
  // 17 while active and 20 otherwise.
  const int64_t helpH = list->Active() ? help->WantH() : 0;
  help->HandleResize(toolkit::Coord{w, helpH}.ResizeEvent());
  help->SetPos({1, h - helpH});
  list->HandleResize(toolkit::Coord{w, h - helpH}.ResizeEvent());
  list->SetPos({0, 0});
}

void SimpleListWithHelp::SetActive(bool a) {
  list->SetActive(a);
  help->SetVisible(a);
}

int64_t SimpleListWithHelp::MinW() const { return std::max(list->MinW(), help->MinW()); }

void SimpleListWithHelp::Draw(Terminal& t) {
  if (!visible) return;
  const toolkit::Coord at = GetPos();
  at.DrawOffset(*list, t);
  at.DrawOffset(*help, t);
}

}  // namespace kelpo

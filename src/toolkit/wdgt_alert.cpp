// The alert dialog: construction of its inner widgets, key routing, layout and drawing.
#include "toolkit/wdgt_alert.h"

#include <algorithm>

#include "toolkit/helpers/borders.h"

namespace kelpo::toolkit {

AlertPtr NewAlert(const std::string& id, CellStyle style) {
  auto a = std::make_shared<Alert>();
  a->Init(id, style);
  return a;
}

// Builds the tree that the other methods rely on: `layout` holds the message and the button row,
// and the row holds Cancel and then Ok. The setters and the size methods use these children, so
// Init has to run before them. Ok starts as the active button.
void Alert::Init(const std::string& newId, CellStyle newStyle) {
  id = newId;
  style = newStyle;

  layout = NewLinearLayout(id + "-layout", style);

  message = NewText(id + "-text", style);
  layout->Add(message);

  btnLayout = NewLinearLayout("alertbtn-layout", style);
  btnLayout->SetOrientation(LinearLayoutHorizontal);
  layout->Add(btnLayout);

  btnCancel = NewButton(id + "-cancel", style);
  btnCancel->SetLabel("Cancel");
  btnLayout->Add(btnCancel);

  btnOk = NewButton(id + "-select", style);
  btnOk->SetLabel("Ok");
  btnOk->SetActive(true);
  btnLayout->Add(btnOk);

  // The handlers keep a bare `this`, so the key map of a copied Alert would still act on the
  // original.
  const KeyAction next = [this](const KeyEvent& ev) { return SelectNext(ev); };
  // With two buttons, next and previous are the same step, so all the arrows and Tab share one
  // action.
  keyMap = NewKeyMap({
      NewKey(BuildEK(KeyTab), next),
      NewKey(BuildEK(KeyRight), next),
      NewKey(BuildEK(KeyDown), next),
      NewKey(BuildEK(KeyLeft), next),
      NewKey(BuildEK(KeyUp), next),
      NewKey(BuildEK(KeyEnter), [this](const KeyEvent& ev) { return Do(ev); }),
  });

  focusable = true;
  visible = false;
  active = false;
}

void Alert::SetMessage(const std::string& text) { message->SetText(text); }

void Alert::SetOkPressed(Button::PressAction action) { btnOk->SetOnPressed(std::move(action)); }

void Alert::SetCancelPressed(Button::PressAction action) {
  btnCancel->SetOnPressed(std::move(action));
}

// The selection moves only to a visible button. With Cancel hidden, Ok stays active and the key
// counts as not consumed.
bool Alert::SelectNext(const KeyEvent&) {
  if (btnOk->Active() && btnCancel->Visible()) {
    btnOk->SetActive(false);
    btnCancel->SetActive(true);
    return true;
  }
  if (btnCancel->Active() && btnOk->Visible()) {
    btnCancel->SetActive(false);
    btnOk->SetActive(true);
    return true;
  }
  return false;
}

// Enter goes to the active button, whose own key handling decides whether the event is consumed.
bool Alert::Do(const KeyEvent& ev) {
  if (btnOk->Active()) return btnOk->HandleKey(ev);
  if (btnCancel->Active()) return btnCancel->HandleKey(ev);
  return false;
}

bool Alert::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  return keyMap.Handle(ev);
}

void Alert::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  layout->SetPos({1, 1});
  // The frame takes one cell on each side, so a 40 by 10 alert leaves 38 by 8 for the layout,
  // placed at 1,1.
  layout->HandleResize(Coord{w - 2, h - 2}.ResizeEvent());
}

void Alert::Draw(Terminal& t) {
  if (!visible) return;
  TitledBorderFilled(x, y, x + w, y + h, title, BRD_SIMPLE, style.Dim(!active), t);
  // Drawn after the frame so that the contents lie on top of it.
  Coord{x, y}.DrawOffset(*layout, t);
}

void Alert::HandleTime(const TickEvent& ev) {
  layout->HandleTime(ev);
  btnLayout->HandleTime(ev);
}

int64_t Alert::MinW() const {
  // The buttons stand side by side, so their widths add up: a message of 20 and buttons of 8 and 6
  // give 4 + max(20, 14) = 24.
  return 4 + std::max(message->MinW(), btnCancel->MinW() + btnOk->MinW());
}

int64_t Alert::MinH() const { return message->MinH() + 5; }

}  // namespace kelpo::toolkit

// Alert: a bordered, titled message dialog with a row of two buttons, "Cancel" and
// "Ok". The navigation keys toggle the selected button; Enter presses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/printf_format.h"
#include "toolkit/wdgt_button.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_text.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class Alert : public WidgetBase {
 public:
  using Logger = std::function<void(const std::string&)>;

  Alert() = default;
  Alert(const Alert&) = delete;  // the key map's actions refer to this object
  Alert& operator=(const Alert&) = delete;

  // Builds the body ("<id>-layout") holding the message ("<id>-text") above the button
  // row ("alertbtn-layout") of "Cancel" ("<id>-cancel") and "Ok" ("<id>-select", selected).
  // The dialog is focusable, hidden and inactive.
  void Init(const std::string& id, CellStyle style) override;

  void SetTitle(std::string t) { title = std::move(t); }
  const std::string& Title() const { return title; }
  void SetMessage(const std::string& text);
  void SetOkPressed(Button::PressAction action);
  void SetCancelPressed(Button::PressAction action);
  void SetLogger(Logger fn) { logger = std::move(fn); }
  // Formats the message (FormatPrintf) and hands it to the logger, if one is set.
  template <class... Args>
  void Log(std::string_view format, const Args&... args) const {
    if (logger) logger(FormatPrintf(format, args...));
  }

  // Toggles the selection between the two buttons; false when the other one is hidden
  // or neither is selected.
  bool SelectNext(const KeyEvent& ev);
  // Passes the key to the selected button.
  bool Do(const KeyEvent& ev);

  bool HandleKey(const KeyEvent& ev) override;
  // Places the body at (1, 1) and sizes it to (w - 2) x (h - 2).
  void HandleResize(const ResizeEvent& ev) override;
  // The frame spans (x, y) to (x + w, y + h), corners included.
  void Draw(Terminal& t) override;
  void HandleTime(const TickEvent& ev) override;
  int64_t MinW() const override;
  int64_t MinH() const override;
  int64_t WantW() const override { return MinW(); }
  int64_t WantH() const override { return MinH(); }

  const LinearLayoutPtr& Layout() const { return layout; }
  const TextPtr& Message() const { return message; }
  const LinearLayoutPtr& ButtonLayout() const { return btnLayout; }
  const ButtonPtr& OkButton() const { return btnOk; }
  const ButtonPtr& CancelButton() const { return btnCancel; }

 private:
  LinearLayoutPtr layout;
  std::string title;
  TextPtr message;
  LinearLayoutPtr btnLayout;
  ButtonPtr btnOk;
  ButtonPtr btnCancel;
  Logger logger;
};

using AlertPtr = std::shared_ptr<Alert>;

AlertPtr NewAlert(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

// Button: a push button whose caption is drawn bracketed on one row, as a tab on two
// rows, or boxed on three or more, by the height it is given; Enter presses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/printf_format.h"
#include "toolkit/widget.h"

namespace kelpo::toolkit {

class Button : public WidgetBase {
 public:
  // Returns whether the press consumed the key.
  using PressAction = std::function<bool()>;
  using Logger = std::function<void(const std::string&)>;

  Button() = default;
  Button(const Button&) = delete;  // the key map's action refers to this object
  Button& operator=(const Button&) = delete;

  // Visible, focusable, the do-nothing press action, and one binding: Enter presses.
  // The label, position, size and active flag are left as they are.
  void Init(const std::string& id, CellStyle style) override;

  void SetLabel(std::string l) { label = std::move(l); }
  const std::string& Label() const { return label; }
  // An empty action restores the do-nothing one.
  void SetOnPressed(PressAction action);
  void SetLogger(Logger fn) { logger = std::move(fn); }
  // Formats the message (FormatPrintf) and hands it to the logger, if one is set.
  template <class... Args>
  void Log(std::string_view format, const Args&... args) const {
    if (logger) logger(FormatPrintf(format, args...));
  }

  void Draw(Terminal& t) override;
  // Inactive buttons take no key.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override { return static_cast<int64_t>(label.size()) + 2; }
  int64_t MinH() const override { return 1; }
  // The one-row bracketed form.
  int64_t WantW() const override { return MinW(); }
  int64_t WantH() const override { return 1; }

 private:
  void DrawOneRow(Terminal& t, CellStyle s) const;
  void DrawTwoRows(Terminal& t, CellStyle s) const;
  void DrawBox(Terminal& t, CellStyle s) const;

  std::string label;
  PressAction onPressed;
  Logger logger;
};

using ButtonPtr = std::shared_ptr<Button>;

ButtonPtr NewButton(const std::string& id, CellStyle style);

}  // namespace kelpo::toolkit

// AppScreen: the interface of a full-screen view shown by the App.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/terminal/events.h"
#include "toolkit/printf_format.h"

namespace kelpo {

class App;

class AppScreen {
 public:
  virtual ~AppScreen() = default;

  // Draws the whole screen onto the terminal; called before every show.
  virtual void Draw() = 0;
  // Leaves the screen.
  virtual Result<void> Exit() = 0;
  virtual std::string GetName() const = 0;
  // Handles a key; answers whether it was consumed.
  virtual bool HandleKey(const KeyEvent& ev) = 0;
  // Lays out for the given size; called when the screen is set and on every resize.
  virtual void HandleResize(const ResizeEvent& ev) = 0;
  virtual void HandleTime(const TickEvent& ev) = 0;
  // Builds the screen, once; the screen keeps `app`, which outlives it.
  virtual void Init(App& app) = 0;
  // Appends a printf-style message to the screen's log.
  virtual void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) = 0;

  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    const std::array<toolkit::PrintfArg, sizeof...(Args)> list{toolkit::MakePrintfArg(args)...};
    LogArgs(format, list);
  }
};

}  // namespace kelpo

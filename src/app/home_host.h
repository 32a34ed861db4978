// HomeHost: what the home screen gives each of its controllers. The snapshot on display, the
// parts of the widget tree they share (the body, the listing and JSON pane, the command line
// pane), and the places where a controller registers its commands, its keys, what it draws
// over the tree and how it follows the vim mode. A controller only ever talks to the screen
// through it, so a new feature is a new controller that registers itself here.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/displayed_snapshot.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/events.h"
#include "toolkit/printf_format.h"

namespace kelpo::toolkit {
class Cli;
class LinearLayout;
class TopMenuLayout;
class Widget;
}  // namespace kelpo::toolkit

namespace kelpo {

class App;
class JsonContent;
struct SnapshotCache;
using Repo = SnapshotCache;  // data/repo.h
class SimpleListWithHelp;

class HomeHost {
 public:
  using Command = std::function<bool(const std::vector<std::string>& words)>;
  using KeyHandler = std::function<bool(const KeyEvent& ev)>;

  virtual ~HomeHost() = default;

  virtual App& GetApp() = 0;
  virtual Repo& GetRepo() = 0;
  virtual const CellStyle& Style() const = 0;
  virtual DisplayedSnapshot& Displayed() = 0;

  // Registration. Commands are completed and listed by `help` in the order they were added
  // (a name already taken is left as it is). Key handlers see each key before the widget tree,
  // in the order they were added, until one answers true. Overlays are drawn over the tree.
  virtual void AddCommand(const std::string& name, Command run) = 0;
  virtual void AddKeys(KeyHandler handle) = 0;
  virtual void AddOverlay(std::function<void()> draw) = 0;
  virtual void AddVimModeListener(std::function<void(bool vim)> apply) = 0;

  // The shared parts of the tree.
  virtual const std::shared_ptr<toolkit::TopMenuLayout>& MenuLayout() const = 0;
  virtual const std::shared_ptr<toolkit::LinearLayout>& Body() const = 0;
  virtual const std::shared_ptr<toolkit::LinearLayout>& Columns() const = 0;
  virtual const std::shared_ptr<SimpleListWithHelp>& Listing() const = 0;
  virtual const std::shared_ptr<JsonContent>& JsonPane() const = 0;
  virtual const std::shared_ptr<toolkit::Cli>& CommandLine() const = 0;

  // Whether a getpds or opencar is running (off the loop's thread).
  virtual bool LoadInProgress() const { return false; }

  virtual void ShowCommandLine() = 0;
  virtual void HideCommandLine() = 0;
  // Puts `part` above the command line pane, in the place of what stood there (which loses
  // the focus); answers what it replaced, null when nothing or `part` itself stood there.
  virtual std::shared_ptr<toolkit::Widget> PutAboveCommandLine(
      const std::shared_ptr<toolkit::Widget>& part) = 0;

  // Appends a printf-style message to the command line pane's log and shows the pane.
  virtual void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) = 0;
  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    const std::array<toolkit::PrintfArg, sizeof...(Args)> list{toolkit::MakePrintfArg(args)...};
    LogArgs(format, list);
  }
};

}  // namespace kelpo

// HomeHost: what the home screen gives each of its controllers. The snapshot on display, the
// parts of the widget tree they share (the body, the listing and JSON pane, the command line
// pane), and the places where a controller registers its commands, its keys, what it draws
// over the tree and how it follows the vim mode. A controller only ever talks to the screen
// through it, so a new feature is a new controller that registers itself here.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/displayed_snapshot.h"
#include "app/view_history.h"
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

  // The history of views (HistoryController). A controller with a view of its own adds a
  // keeper: `capture` answers where its view stands when that view is on screen (nothing
  // otherwise), `restore` shows a place of its kinds again (false for another kind). It calls
  // ViewChanging before it shows a view (the one on screen goes behind, the forward list is
  // cut), and ViewLeaving when the view's own way out (Left) goes to a view of kind `to`.
  // A view that keeps Backspace for itself (and stands in for the place it captures) sets
  // `backKeys` false: the history's keys are not taken while it is on screen.
  struct ViewKeeper {
    std::function<std::optional<ViewPlace>()> capture;
    std::function<bool(const ViewPlace&)> restore;
    bool backKeys = true;
  };
  virtual void AddViewKeeper(ViewKeeper keeper) = 0;
  virtual void ViewChanging() = 0;
  virtual void ViewLeaving(ViewPlace::Kind to) = 0;
  // Back and forward (Backspace, Alt+Left, Alt+Right); false when there is nowhere to go.
  virtual bool GoBack() = 0;
  virtual bool GoForward() = 0;

  // F1 and `help` over a view that is not the explorer's (the identity view, the changes
  // view): the controller showing it adds a source that answers the view's name and its
  // keys' help lines (made with AppendHelpEntries, app/help_entries.h) while the view is on
  // screen, and nothing otherwise. ShownViewHelp asks the sources in the order added.
  struct ViewHelp {
    std::string name;
    std::vector<std::string> keys;
  };
  virtual void AddViewHelp(std::function<std::optional<ViewHelp>()> help) { (void)help; }
  virtual std::optional<ViewHelp> ShownViewHelp() const { return std::nullopt; }

  // Looks up an account's identity as `whois <id>` does, the answer in the identity view.
  virtual void LookUpIdentity(const std::string& id) = 0;

  // Appends a printf-style message to the command line pane's log and shows the pane.
  virtual void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) = 0;
  template <class... Args>
  void Log(std::string_view format, const Args&... args) {
    const std::array<toolkit::PrintfArg, sizeof...(Args)> list{toolkit::MakePrintfArg(args)...};
    LogArgs(format, list);
  }
};

}  // namespace kelpo

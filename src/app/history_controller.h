// HistoryController: back and forward over the views of the home screen. Backspace and
// Alt+Left go back, Alt+Right forward, each view coming back with its cursor and scroll. A
// controller with a view of its own gives a keeper (HomeHost::ViewKeeper) that tells where its
// view stands and shows such a place again; it calls ViewChanging before it shows another view.
// Loading another account is a view change too: going back shows the earlier account's
// snapshot again, the one held by the history (as it was seen, without a load).
#pragma once

#include <optional>
#include <vector>

#include "app/home_controller.h"
#include "app/view_history.h"

namespace kelpo {

class HistoryController : public HomeController {
 public:
  explicit HistoryController(HomeHost& host);

  void AddKeeper(HomeHost::ViewKeeper keeper) { keepers_.push_back(std::move(keeper)); }
  // The view on screen goes behind; the forward list is cut. Nothing while a place is being
  // shown again.
  void Changing();
  // A view's own way out to a view of kind `to` (Left to the listing): a step back when the
  // place behind is such a view of the repository on display, else a view change.
  void Leaving(ViewPlace::Kind to);
  // False when there is nowhere to go.
  bool Back();
  bool Forward();
  // Backspace, Alt+Left, Alt+Right, unless the command line pane or the menu has the keys.
  bool HandleKey(const KeyEvent& ev);

  const ViewHistory& History() const { return history_; }

 private:
  // Where the screen stands now, from the keeper of the view on screen (`keeper`: which one
  // answered).
  std::optional<ViewPlace> capture(const HomeHost::ViewKeeper** keeper = nullptr);
  void show(const ViewPlace& place);
  void onDisplayed(const SnapshotChange& change);

  ViewHistory history_;
  std::vector<HomeHost::ViewKeeper> keepers_;
  RepoSnapshot::Ptr shown_;  // the snapshot the views show, until a change is told
  uint64_t generation_ = 0;  // of the snapshot on display (ViewPlace::generation)
  uint64_t lastGeneration_ = 0;
  bool restoring_ = false;
};

}  // namespace kelpo

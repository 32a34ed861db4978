// HistoryController: capturing the view on screen, going back and forward, and the keys.
#include "app/history_controller.h"

#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_simple_list.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/list_with_help.h"

namespace kelpo {

namespace {

// Places of a repository's views need that repository; an identity and a lexicon stand on
// their own.
bool NeedsSnapshot(ViewPlace::Kind kind) {
  return kind != ViewPlace::Kind::Identity && kind != ViewPlace::Kind::Lexicon;
}

}  // namespace

HistoryController::HistoryController(HomeHost& host) : HomeController(host) {
  host_.Displayed().Subscribe([this](const SnapshotChange& change) { onDisplayed(change); });
}

std::optional<ViewPlace> HistoryController::capture(const HomeHost::ViewKeeper** answered) {
  for (const auto& keeper : keepers_) {
    std::optional<ViewPlace> place = keeper.capture();
    if (!place) continue;
    if (answered) *answered = &keeper;
    // The views still show the snapshot they were told of last (a change being told now is
    // not theirs yet).
    place->snapshot = shown_;
    place->generation = generation_;
    place->title = host_.Listing()->List().Title();
    if (NeedsSnapshot(place->kind) && !place->snapshot) return std::nullopt;
    return place;
  }
  return std::nullopt;
}

void HistoryController::Changing() {
  if (restoring_) return;
  if (auto place = capture()) history_.Push(std::move(*place));
}

void HistoryController::Leaving(ViewPlace::Kind to) {
  if (restoring_) return;
  const ViewPlace* behind = history_.Behind();
  if (behind && behind->kind == to && behind->generation == generation_) {
    if (auto place = capture()) {
      (void)history_.Back(std::move(*place));
      return;
    }
  }
  Changing();
}

bool HistoryController::Back() {
  if (!history_.Behind()) return false;
  auto current = capture();
  if (!current) return false;
  auto to = history_.Back(std::move(*current));
  if (!to) return false;
  show(*to);
  return true;
}

bool HistoryController::Forward() {
  if (!history_.Ahead()) return false;
  auto current = capture();
  if (!current) return false;
  auto to = history_.Forward(std::move(*current));
  if (!to) return false;
  show(*to);
  return true;
}

void HistoryController::show(const ViewPlace& place) {
  restoring_ = true;
  // A view seen before a load: its snapshot on display again first, as a load puts one. (A
  // follow's newer commit of the account on display stays.)
  if (NeedsSnapshot(place.kind) && place.snapshot && place.generation != generation_) {
    generation_ = place.generation;
    SnapshotChange change;
    change.kind = SnapshotChange::Kind::Replaced;
    change.title = place.title;
    host_.Displayed().Set(place.snapshot, std::move(change));
  }
  for (const auto& keeper : keepers_) {
    if (keeper.restore(place)) break;
  }
  restoring_ = false;
}

void HistoryController::onDisplayed(const SnapshotChange& change) {
  // Another repository on display is a view change (the views are still those of the
  // snapshot before it); a newer commit of the same account is shown in place.
  if (change.kind == SnapshotChange::Kind::Replaced && !restoring_) {
    Changing();
    generation_ = ++lastGeneration_;
  }
  shown_ = activePds;
}

bool HistoryController::HandleKey(const KeyEvent& ev) {
  const bool back =
      ((ev.Key() == KeyBackspace || ev.Key() == KeyBackspace2) && ev.Modifiers() == ModNone) ||
      (ev.Key() == KeyLeft && ev.Modifiers() == ModAlt);
  const bool forward = ev.Key() == KeyRight && ev.Modifiers() == ModAlt;
  if (!back && !forward) return false;
  if (host_.MenuLayout()->Menu()->Active()) return false;
  if (cli->Active() && host_.Body()->Contains(cli)) return false;  // the line is edited there
  const HomeHost::ViewKeeper* keeper = nullptr;
  if (!capture(&keeper) || !keeper->backKeys) return false;  // the view's own keys
  return back ? Back() : Forward();
}

}  // namespace kelpo

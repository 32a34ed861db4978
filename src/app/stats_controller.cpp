// StatsController: the stats command and its charts.
#include "app/stats_controller.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "app/app.h"
#include "app/help_entries.h"
#include "core/thread_pool.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "platform/terminal/color_map.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/stats_view.h"

namespace kelpo {

namespace {

constexpr HelpEntry kStatsKeys[] = {
    {"Up, Down, PgUp, PgDn", "scroll the charts (j, k in vim mode)"},
    {"Home, End", "top, bottom"},
    {"t", "records created per month, per day, per week"},
    {"c, C", "the next, the previous collection (all collections in the round)"},
    {"q", "go back (never quits)"},
};

// The cycle is Month, Day, Week, Month: from the initial Month, the first press of t shows days.
// The return after the switch is reached only by a value outside the three enumerators.
StatsPeriod NextPeriod(StatsPeriod p) {
  switch (p) {
    case StatsPeriod::Day:
      return StatsPeriod::Week;
    case StatsPeriod::Week:
      return StatsPeriod::Month;
    case StatsPeriod::Month:
      return StatsPeriod::Day;
  }
  return StatsPeriod::Month;
}

// Builds the whole model afresh from the figures, so it keeps no state between calls. An empty
// `chosen`, or one naming a collection these figures lack, leaves `activity` on the totals of all
// collections. The choice affects the activity, hours, weekdays and note; the title and the
// collection list cover the whole account either way.
StatsChartModel ModelOf(const AccountStats& stats, StatsPeriod period, const std::string& chosen) {
  StatsChartModel model;
  model.title = "Stats " + stats.did + ": " + std::to_string(stats.records) +
                (stats.records == 1 ? " record" : " records");
  const ActivityCounts* activity = &stats.all;
  for (size_t i = 0; i < stats.collections.size(); ++i) {
    const CollectionStats& c = stats.collections[i];
    model.collections.push_back({c.collection, c.records});
    if (c.collection == chosen) {
      model.chosen = static_cast<int64_t>(i);
      activity = &c.activity;
    }
  }
  model.scope = model.chosen >= 0 ? chosen : std::string("all collections");
  model.activityHeading =
      "Records created per " + std::string(PeriodName(period)) + ": " + model.scope + " (local time)";
  model.periodName = std::string(PeriodName(period));
  // Counts and labels are pushed in the same pass, so index i in one belongs to index i in the
  // other.
  for (const PeriodCount& p : ActivitySeries(*activity, period)) {
    model.activity.push_back(p.records);
    model.periodLabels.push_back(PeriodLabel(p.start, period));
  }
  model.hours = activity->hours;
  model.weekdays = activity->weekdays;
  model.note = std::to_string(activity->timed) + " timed by their TID key or createdAt (" +
               std::to_string(activity->fromCreatedAt) + " by createdAt), " +
               std::to_string(activity->untimed) + " without a time; weeks start on Monday.";
  return model;
}

}  // namespace

StatsController::StatsController(HomeHost& host) : HomeController(host) {
  view_ = NewStatsView("home.stats", style);
  view_->SetPlain(NoColorRequested(std::getenv("NO_COLOR")));
  // Closing is a step back: to the view the charts stood in for, or the place behind them.
  view_->SetOnClose([this] {
    // GoBack comes first so that the history restores the place behind; close() is the fallback
    // when it reports no step taken.
    if (!host_.GoBack()) close();
  });
  view_->SetOnSwitchPeriod([this] {
    period_ = NextPeriod(period_);
    refresh();
  });
  view_->SetOnChooseCollection([this](int step) {
    if (!stats_) return;
    // All collections, then each in the chart's order, round again.
    const auto n = static_cast<int64_t>(stats_->collections.size());
    // -1 stands for all collections, and it stays when `chosen_` is empty or not among the
    // figures.
    int64_t at = -1;
    for (int64_t i = 0; i < n; ++i) {
      if (stats_->collections[static_cast<size_t>(i)].collection == chosen_) at = i;
    }
    // Adding 1 shifts all-collections to slot 0, and the extra n + 1 keeps the dividend from going
    // negative on a step of -1. With n = 3, stepping on from the last (at = 2) gives (3 + 1 + 4) %
    // 4 - 1 = -1, all collections; stepping back from there gives (0 - 1 + 4) % 4 - 1 = 2, the
    // last. With n = 0 the result is -1 for either step.
    at = (at + 1 + step + (n + 1)) % (n + 1) - 1;
    chosen_ = at < 0 ? std::string() : stats_->collections[static_cast<size_t>(at)].collection;
    refresh();
  });
  host_.AddViewHelp([this]() -> std::optional<HomeHost::ViewHelp> {
    if (!Shown()) return std::nullopt;
    HomeHost::ViewHelp help{"stats", {"In the stats view"}};
    AppendHelpEntries(help.keys, kStatsKeys);
    return help;
  });
  host_.AddViewKeeper({[this]() -> std::optional<ViewPlace> {
                         if (!Shown()) return std::nullopt;
                         ViewPlace place;
                         place.kind = ViewPlace::Kind::Stats;
                         place.collection = chosen_;
                         // The charts have no list cursor, so the field carries the period; show()
                         // turns it back into a StatsPeriod.
                         place.cursor = static_cast<int64_t>(period_);
                         place.top = view_->Top();
                         return place;
                       },
                       [this](const ViewPlace& place) {
                         // Answering false leaves the place to the keeper of its own kind.
                         if (place.kind != ViewPlace::Kind::Stats) return false;
                         // Snapshots are compared by pointer: figures of an earlier commit of the
                         // same account don't match, and the place then waits in count() until the
                         // new figures arrive.
                         if (activePds && countedFrom_ == activePds) {
                           show(place);
                         } else if (activePds) {
                           count(place);
                         }
                         return true;
                       }});
  host_.AddCommand("stats", [this](const std::vector<std::string>& words) { return cliStats(words); });
  host_.Displayed().Subscribe([this](const SnapshotChange& change) { onDisplayed(change); });
}

bool StatsController::Shown() const { return host_.Body()->Contains(view_); }

bool StatsController::cliStats(const std::vector<std::string>&) {
  if (!activePds) {
    Log("No repository loaded: getpds or opencar first, then stats.");
    return true;
  }
  if (countedFrom_ == activePds && stats_) {
    show(std::nullopt);
  } else {
    count(std::nullopt);
  }
  return true;
}

// Starts at most one job at a time. The requests are noted in members before the early returns, so
// asking for the charts while a quiet recount of the same snapshot runs still shows them when it
// ends. Callers make sure a snapshot is on display.
void StatsController::count(std::optional<ViewPlace> place, bool quiet) {
  // Asked for by the command or the history (not a recount after a followed commit): the
  // charts are shown once counted.
  if (!quiet) showWhenCounted_ = true;
  if (place) placeWhenCounted_ = std::move(place);
  if (counting_ == activePds) return;  // already on its way
  if (counting_) {
    // One count at a time: the snapshot on display is counted once this one is done.
    recountWanted_ = true;
    return;
  }
  // The job holds its own pointer, so the snapshot being counted stays the same and alive even if
  // another comes on display meanwhile.
  RepoSnapshot::Ptr snapshot = activePds;
  counting_ = snapshot;
  if (!quiet) Log("Counting the records of %s ...", snapshot->AccountDid().String());
  BackgroundJobs::Options job;
  job.name = "stats " + snapshot->AccountDid().String();
  job.cancelOnInterrupt = true;
  a->Jobs().Start(std::move(job), [this, snapshot](JobContext& context) {
    ThreadPool pool;
    auto stats = ComputeAccountStats(*snapshot, &pool, [&context] { return context.Cancelled(); });
    // The job works on locals and leaves the controller's members to onCounted, which is posted to
    // the loop; that is why they need no lock.
    std::shared_ptr<const AccountStats> counted;
    std::string error;
    if (stats) {
      counted = std::make_shared<const AccountStats>(std::move(*stats));
    } else {
      error = stats.error().message;
    }
    context.PostToLoop([this, snapshot, counted, error] { onCounted(snapshot, counted, error); });
  });
}

void StatsController::onCounted(const RepoSnapshot::Ptr& snapshot,
                               const std::shared_ptr<const AccountStats>& counted,
                               const std::string& error) {
  // Cleared before anything else, since the recount at the end would otherwise be turned away by
  // count() as one already running.
  counting_.reset();
  // On failure the earlier `stats_` and `countedFrom_` stay as a matching pair.
  if (!counted) {
    Log("stats: %s", error);
    showWhenCounted_ = false;
    placeWhenCounted_.reset();
    recountWanted_ = false;
    return;
  }
  // Another account's figures start from all its collections.
  if (!countedFrom_ || countedFrom_->AccountDid() != snapshot->AccountDid()) chosen_.clear();
  countedFrom_ = snapshot;
  stats_ = counted;
  if (activePds == snapshot) {
    // Shown only while the snapshot counted is still the one on display.
    if (showWhenCounted_) {
      Log("Counted %s %s of %s.", std::to_string(counted->records),
          counted->records == 1 ? "record" : "records", snapshot->AccountDid().String());
    }
    // A quiet recount updates charts that are still on screen but doesn't reopen ones closed while
    // it ran.
    if (showWhenCounted_ || Shown()) show(placeWhenCounted_);
    showWhenCounted_ = false;
    placeWhenCounted_.reset();
    recountWanted_ = false;
    return;
  }
  // The display moved on during the count. The recount is quiet, yet an earlier request for the
  // charts still stands in `showWhenCounted_` and is met when it finishes.
  if (std::exchange(recountWanted_, false) && activePds) count(std::nullopt, true);
}

void StatsController::show(const std::optional<ViewPlace>& place) {
  if (!stats_) return;
  const bool wasShown = Shown();
  // Only a fresh opening is announced, and before the tree changes. A given place comes from the
  // history, and charts already shown leave no other view.
  if (!wasShown && !place) host_.ViewChanging();
  if (place) {
    // The cursor is a plain integer, so it is clamped to the range of the enumerators before the
    // cast.
    period_ = static_cast<StatsPeriod>(std::clamp<int64_t>(place->cursor, 0, 2));
    chosen_ = place->collection;
  }
  view_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  refresh();
  // Counted again in place (a followed commit), the charts keep their scroll.
  view_->ScrollTo(place ? place->top : wasShown ? view_->Top() : 0);
  // Done only when the charts aren't in the tree, so a recount in place doesn't overwrite
  // `replaced_`, which close() needs.
  if (!Shown()) {
    auto replaced = host_.PutAboveCommandLine(view_);
    replaced_ = replaced ? replaced : host_.Columns();
  }
  host_.Body()->ActivateWidget(view_);
}

void StatsController::refresh() {
  if (stats_) view_->SetModel(ModelOf(*stats_, period_, chosen_));
}

void StatsController::close() {
  if (!Shown()) return;
  view_->SetActive(false);
  // Copied out before `replaced_` is reset, as the widget is still needed to refill the place and
  // take the keys.
  std::shared_ptr<toolkit::Widget> back = replaced_ ? replaced_ : host_.Columns();
  replaced_.reset();
  (void)host_.PutAboveCommandLine(back);
  host_.Body()->ActivateWidget(back);
}

void StatsController::onDisplayed(const SnapshotChange& change) {
  // Closing keeps the figures, so returning to the snapshot they were counted from shows them
  // without a new count.
  if (change.kind == SnapshotChange::Kind::Replaced) {
    close();
    return;
  }
  // A newer commit of the account on display: the charts shown are counted again.
  if (Shown() && activePds) count(std::nullopt, true);
}

}  // namespace kelpo

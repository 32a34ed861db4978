// StatsController: the `stats` command. It counts the records of the repository on display on
// a background job (the thread pool's threads) and puts the charts in the place of the upper
// part until they are closed (q, Backspace), or until another repository is put on display.
// t switches the activity chart between days, weeks and months; c and C choose the collection
// it shows. The figures are kept for the snapshot they were counted from, so going back to the
// charts counts nothing again.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/home_controller.h"
#include "data/account_stats.h"

namespace kelpo {

class StatsView;

class StatsController : public HomeController {
 public:
  explicit StatsController(HomeHost& host);

  const std::shared_ptr<StatsView>& Pane() const { return view_; }
  bool Shown() const;
  // Whether figures are being counted.
  bool Counting() const { return counting_ != nullptr; }

 private:
  bool cliStats(const std::vector<std::string>& words);
  // Counts the figures of the snapshot on display, then shows them (at `place` when given);
  // `quiet` leaves the log alone (a recount after a followed commit).
  void count(std::optional<ViewPlace> place, bool quiet = false);
  // On the loop: a count's result (`counted` null, with `error`, when it failed).
  void onCounted(const RepoSnapshot::Ptr& snapshot, const std::shared_ptr<const AccountStats>& counted,
                const std::string& error);
  void show(const std::optional<ViewPlace>& place);
  void refresh();
  void close();
  void onDisplayed(const SnapshotChange& change);

  std::shared_ptr<StatsView> view_;
  std::shared_ptr<toolkit::Widget> replaced_;  // the upper part the charts stand in for
  // The figures and the snapshot they are of.
  RepoSnapshot::Ptr countedFrom_;
  std::shared_ptr<const AccountStats> stats_;
  RepoSnapshot::Ptr counting_;  // the snapshot a running job counts
  bool recountWanted_ = false;  // another snapshot came on display while counting
  bool showWhenCounted_ = false;  // the command or the history asked for the charts
  std::optional<ViewPlace> placeWhenCounted_;
  StatsPeriod period_ = StatsPeriod::Month;
  std::string chosen_;  // the collection the activity charts show; "" for all
};

}  // namespace kelpo

// StatsView: an account's figures as charts in one framed pane. From the top: the records per
// collection as horizontal bars with their counts (the chosen collection marked ">"), the
// records created per period as a column chart across the pane's width (the largest count at
// the top of its axis, the first and last periods' labels below it, and one in the middle when
// there is room; more periods than columns are summed into groups, and a few periods take at
// most eight columns each), the records by hour of the day as a column chart, and by day of
// the week as bars.
//
// Keys: Up, Down, PgUp, PgDn, Home, End (j, k with vim mode) scroll when the charts are taller
// than the pane; t switches day, week, month; c chooses the next collection (C the one
// before; after the last, all of them again); q closes. With `plain` (NO_COLOR) every cell
// takes the pane's style: the charts are characters only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace kelpo {

struct StatsChartModel {
  std::string title;  // on the frame's top edge
  struct Bar {
    std::string label;
    uint64_t value = 0;
  };
  std::vector<Bar> collections;
  int64_t chosen = -1;            // the collection the activity charts show; -1 for all
  std::string activityHeading;    // "Records created per month: all collections (local time)"
  std::string scope;              // what the activity charts count: "all collections", an NSID
  std::vector<uint64_t> activity;  // one value per period, oldest first
  std::vector<std::string> periodLabels;  // one per period
  std::string periodName;                 // "day", "week", "month": for "(3 days a column)"
  std::array<uint64_t, 24> hours{};
  std::array<uint64_t, 7> weekdays{};  // Monday first
  std::string note;                    // below the charts: times, zone, records without a time
};

class StatsView : public toolkit::WidgetBase {
 public:
  void Init(const std::string& newId, CellStyle newStyle) override;
  void Draw(Terminal& t) override;
  // Only while active.
  bool HandleKey(const KeyEvent& ev) override;
  int64_t MinW() const override { return 24; }
  int64_t MinH() const override { return 5; }

  // New figures; the scroll is kept where it still fits.
  void SetModel(StatsChartModel model);
  const StatsChartModel& Model() const { return model_; }
  void SetVimMode(bool on) { vimMode_ = on; }
  void SetPlain(bool on) { plain_ = on; }
  // t, c and C (`step` +1 or -1), q.
  void SetOnSwitchPeriod(std::function<void()> cb) { onSwitchPeriod_ = std::move(cb); }
  void SetOnChooseCollection(std::function<void(int step)> cb) { onChoose_ = std::move(cb); }
  void SetOnClose(std::function<void()> cb) { onClose_ = std::move(cb); }

  int64_t Top() const { return top_; }
  void ScrollTo(int64_t top) { top_ = std::max<int64_t>(0, top); }
  // How many rows the charts take at the inside width `width`.
  int64_t ContentRows(int64_t width) const { return static_cast<int64_t>(Lay(width).size()); }

 private:
  enum class CellKind : uint8_t { Text, Heading, Bar, Axis };
  struct Line {
    std::u32string text;
    std::vector<CellKind> kinds;  // one per character of `text`
    void Put(std::u32string_view s, CellKind kind);
  };
  std::vector<Line> Lay(int64_t width) const;
  void LayColumnChart(std::vector<Line>& out, int64_t width, const std::vector<uint64_t>& values,
                      const std::vector<std::string>& labels, int64_t height, bool hourTicks) const;
  CellStyle StyleOf(CellKind kind, CellStyle base) const;
  int64_t InsideRows() const { return h - 1; }

  StatsChartModel model_;
  int64_t top_ = 0;
  bool vimMode_ = false;
  bool plain_ = false;
  std::function<void()> onSwitchPeriod_;
  std::function<void(int)> onChoose_;
  std::function<void()> onClose_;
};

std::shared_ptr<StatsView> NewStatsView(const std::string& id, CellStyle style);

}  // namespace kelpo

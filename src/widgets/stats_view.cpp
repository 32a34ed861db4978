// StatsView: the charts laid out as lines at the pane's width, then the lines on screen drawn.
#include "widgets/stats_view.h"

#include <algorithm>

#include "core/utf8.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/helpers/text_helpers.h"
#include "widgets/chart_cells.h"

namespace kelpo {

namespace {

// Turns a StatsChartModel into lines of characters, each with a parallel list of cell kinds, and
// paints the part that the pane shows. Draw works out the inside width, has Lay build the lines
// afresh, brings top_ into range and styles each cell by its kind. Lay writes the horizontal bars
// itself and hands the two column charts to LayColumnChart, which relies on FitChart to share the
// width between axis and columns. HandleKey moves top_ or runs a callback, so the scroll may lie
// past the end until the next Draw.
constexpr Color kBarColor = Color::Palette(10);  // bright green
constexpr std::string_view kHints = " t: day/week/month  c: collection  q: close ";
constexpr int64_t kActivityRows = 6;
constexpr int64_t kHourRows = 4;
constexpr int64_t kMaxCellsPerValue = 8;

// Decoded to one element per character, so size() counts characters and not UTF-8 bytes; the
// layout takes each character as one cell.
std::u32string U32(std::string_view text) { return DecodeUtf8(text); }

// A negative count gives no blanks, so callers can pass a difference of widths without checking
// its sign.
std::u32string Spaces(int64_t n) { return std::u32string(static_cast<size_t>(std::max<int64_t>(n, 0)), U' '); }

std::u32string Cut(std::u32string text, int64_t width) {
  if (static_cast<int64_t>(text.size()) > width) text.resize(static_cast<size_t>(std::max<int64_t>(width, 0)));
  return text;
}

std::u32string PadTo(std::u32string text, int64_t width) {
  text = Cut(std::move(text), width);
  text += Spaces(width - static_cast<int64_t>(text.size()));
  return text;
}

// A column chart's values fitted to `width` cells beside its axis, whose label (the largest
// column's count) takes `axis` cells.
struct FittedChart {
  charts::FittedColumns fitted;
  uint64_t max = 0;
  int64_t axis = 1;
};

// Starts with a one-digit axis and widens it when the largest sum needs more. At width 80 with a
// largest column of 12, the first round fits 78 cells, finds two digits and sets axis to 2; the
// second fits 77 and, if the largest still has two digits, stops.
FittedChart FitChart(const std::vector<uint64_t>& values, int64_t width) {
  FittedChart out;
  // The largest column can be a sum of several values, and its count's width decides the
  // columns left: fitted again until the two agree.
  for (int round = 0; round < 4; ++round) {
    out.fitted = charts::FitToColumns(values, width - out.axis - 1);
    out.max = charts::MaxOf(out.fitted.values);
    const auto digits = static_cast<int64_t>(std::to_string(out.max).size());
    if (digits <= out.axis) break;
    out.axis = digits;
  }
  return out;
}

}  // namespace

// Keeps kinds as long as text, which Draw relies on when it indexes both with one position.
void StatsView::Line::Put(std::u32string_view s, CellKind kind) {
  text += s;
  kinds.insert(kinds.end(), s.size(), kind);
}

std::shared_ptr<StatsView> NewStatsView(const std::string& id, CellStyle style) {
  auto v = std::make_shared<StatsView>();
  v->Init(id, style);
  return v;
}

void StatsView::Init(const std::string& newId, CellStyle newStyle) {
  WidgetBase::Init(newId, newStyle);
  focusable = true;
}

void StatsView::SetModel(StatsChartModel model) { model_ = std::move(model); }

// Appends height + 2 lines: the column rows from the top down, the base line and the labels. On a
// pane too narrow for one column, or without values, it appends nothing.
void StatsView::LayColumnChart(std::vector<Line>& out, int64_t width, const std::vector<uint64_t>& values,
                               const std::vector<std::string>& labels, int64_t height,
                               bool hourTicks) const {
  FittedChart chart = FitChart(values, width);
  const uint64_t max = chart.max;
  const int64_t axis = chart.axis;
  const std::u32string maxText = PadTo(Spaces(axis - static_cast<int64_t>(std::to_string(max).size())) +
                                           U32(std::to_string(max)),
                                       axis);
  const int64_t columns = width - axis - 1;
  if (columns < 1 || values.empty()) return;
  charts::FittedColumns& fitted = chart.fitted;
  // A few values do not stretch into slabs: at most kMaxCellsPerValue columns each. Wide
  // columns keep a blank between them, so neighbours stay apart.
  fitted.cellsPer = std::min(fitted.cellsPer, kMaxCellsPerValue);
  // With 7 values capped at 8 cells each, a bar is 7 cells and a blank, and `used` is 56. At 1 or
  // 2 cells per value a blank would cost the whole bar or half of it, so the bars touch.
  const int64_t bar = fitted.cellsPer >= 3 ? fitted.cellsPer - 1 : fitted.cellsPer;
  const std::vector<std::u32string> rows = charts::ColumnRows(fitted.values, max, height);
  const int64_t used = static_cast<int64_t>(fitted.values.size()) * fitted.cellsPer;
  for (int64_t r = 0; r < height; ++r) {
    Line line;
    line.Put(r == 0 ? maxText : Spaces(axis), CellKind::Axis);
    line.Put(r == 0 ? U"┤" : U"│", CellKind::Axis);
    const std::u32string& cells = rows[static_cast<size_t>(r)];
    for (size_t g = 0; g < cells.size(); ++g) {
      line.Put(std::u32string(static_cast<size_t>(bar), cells[g]), CellKind::Bar);
      line.Put(Spaces(fitted.cellsPer - bar), CellKind::Text);
    }
    out.push_back(std::move(line));
  }
  Line base;
  base.Put(Spaces(axis - 1) + U"0└" + std::u32string(static_cast<size_t>(used), U'─'), CellKind::Axis);
  out.push_back(std::move(base));

  // The labels below: the first and last, a middle one (or the hours' ticks) where they fit
  // with two blanks between.
  std::u32string under = Spaces(axis + 1 + columns);
  std::vector<bool> taken(under.size(), false);
  // Labels placed earlier win: a new one is dropped when a taken cell lies within it or up to two
  // cells to either side. A label on cells 10 to 14 refuses one starting at 16 but lets one start
  // at 17. The clamp first moves a label left so that it ends with the columns, where it fits.
  auto place = [&](int64_t at, const std::string& label) {
    const std::u32string text = U32(label);
    const auto len = static_cast<int64_t>(text.size());
    at = std::clamp<int64_t>(at, 0, std::max<int64_t>(0, used - len));
    const int64_t from = axis + 1 + at;
    if (from + len > static_cast<int64_t>(under.size())) return;
    for (int64_t i = std::max<int64_t>(0, from - 2); i < std::min<int64_t>(from + len + 2, static_cast<int64_t>(under.size())); ++i) {
      if (taken[static_cast<size_t>(i)]) return;
    }
    for (int64_t i = 0; i < len; ++i) {
      under[static_cast<size_t>(from + i)] = text[static_cast<size_t>(i)];
      taken[static_cast<size_t>(from + i)] = true;
    }
  };
  // A group is named by its first value, so a column that sums several periods carries the label
  // of the earliest.
  auto labelOf = [&](size_t group) {
    const size_t first = fitted.firsts[group];
    return first < labels.size() ? labels[first] : std::string();
  };
  const size_t groups = fitted.values.size();
  if (hourTicks) {
    // Steps over groups, not hours: with 24 groups the ticks are 00, 06, 12 and 18, while with 12
    // groups of two hours, groups 0 and 6 give 00 and 12.
    for (size_t g = 0; g < groups; g += 6) place(static_cast<int64_t>(g) * fitted.cellsPer, labelOf(g));
    place(static_cast<int64_t>(groups - 1) * fitted.cellsPer, labelOf(groups - 1));
  } else {
    place(0, labelOf(0));
    if (groups > 1) {
      const std::u32string last = U32(labelOf(groups - 1));
      // Right-aligned under the last column, and placed before the middle label so that the middle
      // one gives way.
      place(used - static_cast<int64_t>(last.size()), labelOf(groups - 1));
      if (groups > 2) place(static_cast<int64_t>(groups / 2) * fitted.cellsPer, labelOf(groups / 2));
    }
  }
  Line labelsLine;
  labelsLine.Put(under, CellKind::Axis);
  out.push_back(std::move(labelsLine));
}

std::vector<StatsView::Line> StatsView::Lay(int64_t width) const {
  std::vector<Line> out;
  if (width <= 0) return out;
  auto text = [&](std::string_view s, CellKind kind) {
    Line line;
    line.Put(Cut(U32(s), width), kind);
    out.push_back(std::move(line));
  };
  auto blank = [&] { out.emplace_back(); };

  // Records per collection: "> label  ████▌ 123".
  text("Records per collection", CellKind::Heading);
  int64_t labelWidth = 0;
  uint64_t max = 0;
  for (const auto& c : model_.collections) {
    labelWidth = std::max<int64_t>(labelWidth, static_cast<int64_t>(U32(c.label).size()));
    max = std::max(max, c.value);
  }
  labelWidth = std::min<int64_t>(labelWidth, std::max<int64_t>(8, width / 3));
  const auto countWidth = static_cast<int64_t>(std::to_string(max).size());
  // What is left after the marker (2), the label, a blank on each side of the bar and the count.
  // At width 60 with a longest label of 25 and a largest value of 1234, the label gets 20, the
  // count 4 and the bar 32.
  const int64_t barWidth = std::max<int64_t>(1, width - 2 - labelWidth - 1 - 1 - countWidth);
  for (size_t i = 0; i < model_.collections.size(); ++i) {
    const auto& c = model_.collections[i];
    Line line;
    line.Put(static_cast<int64_t>(i) == model_.chosen ? U"> " : U"  ", CellKind::Text);
    line.Put(PadTo(U32(c.label), labelWidth) + U" ", CellKind::Text);
    line.Put(charts::HorizontalBar(c.value, max, barWidth), CellKind::Bar);
    line.Put(U" " + U32(std::to_string(c.value)), CellKind::Text);
    // The bar keeps at least one cell, so a line can run past a narrow width; text and kinds are
    // cut to the same length.
    line.text = Cut(line.text, width);
    line.kinds.resize(line.text.size());
    out.push_back(std::move(line));
  }
  if (model_.collections.empty()) text("  no records", CellKind::Text);
  blank();

  // More periods than columns: the heading says how many each column sums.
  std::string activityHeading = model_.activityHeading;
  if (!model_.activity.empty() && !model_.periodName.empty()) {
    // The same fit, at the same width, that LayColumnChart makes below, so the number in the
    // heading matches the columns. A group of 3 with the period "day" adds ", 3 days a column".
    const size_t group = FitChart(model_.activity, width).fitted.group;
    if (group > 1) activityHeading += ", " + std::to_string(group) + " " + model_.periodName + "s a column";
  }
  text(activityHeading, CellKind::Heading);
  if (model_.activity.empty()) {
    text("  no record with a time", CellKind::Text);
  } else {
    LayColumnChart(out, width, model_.activity, model_.periodLabels, kActivityRows, false);
  }
  blank();

  const std::string scope = model_.scope.empty() ? std::string() : ": " + model_.scope;
  text("Records by hour of the day" + scope + " (local time)", CellKind::Heading);
  std::vector<uint64_t> hours(model_.hours.begin(), model_.hours.end());
  std::vector<std::string> hourLabels;
  for (int hour = 0; hour < 24; ++hour) hourLabels.push_back((hour < 10 ? "0" : "") + std::to_string(hour));
  LayColumnChart(out, width, hours, hourLabels, kHourRows, true);
  blank();

  text("Records by day of the week" + scope + " (local time)", CellKind::Heading);
  const uint64_t dayMax = charts::MaxOf(model_.weekdays);
  const auto dayCount = static_cast<int64_t>(std::to_string(dayMax).size());
  static constexpr std::u32string_view kDays[] = {U"Mon", U"Tue", U"Wed", U"Thu", U"Fri", U"Sat", U"Sun"};
  for (size_t d = 0; d < 7; ++d) {
    Line line;
    line.Put(U"  " + std::u32string(kDays[d]) + U" ", CellKind::Text);
    // The 6 is two blanks, the day's three letters and a blank; with a largest count of 345 at
    // width 60 the bar gets 50 cells.
    line.Put(charts::HorizontalBar(model_.weekdays[d], dayMax, std::max<int64_t>(1, width - 6 - 1 - dayCount)),
             CellKind::Bar);
    line.Put(U" " + U32(std::to_string(model_.weekdays[d])), CellKind::Text);
    line.text = Cut(line.text, width);
    line.kinds.resize(line.text.size());
    out.push_back(std::move(line));
  }
  if (!model_.note.empty()) {
    blank();
    for (const std::string& part : toolkit::WrapStringToSlice(model_.note, width)) text(part, CellKind::Text);
  }
  return out;
}

CellStyle StatsView::StyleOf(CellKind kind, CellStyle base) const {
  if (plain_) return base;
  switch (kind) {
    case CellKind::Heading:
      return base.Bold(true);
    case CellKind::Bar:
      return base.Foreground(kBarColor);
    case CellKind::Axis:
    case CellKind::Text:
      break;
  }
  return base;
}

void StatsView::Draw(Terminal& t) {
  if (!visible || w < 3 || h < 2) return;
  const CellStyle base = (active || plain_) ? style : style.Dim(true);
  // The frame's right column, inclusive: held inside the terminal, yet at least x + 2 so that one
  // cell remains between the borders. A pane at x 0 with w 80 on an 80-column terminal ends at 79
  // and lays out 78 cells.
  const int64_t right = std::max<int64_t>(std::min<int64_t>(x + w, t.Size().first - 1), x + 2);
  toolkit::Fill(x + 1, y + 1, right - 1, y + h - 1, U' ', base, t);
  toolkit::TitledBorder(x, y, right, y + h, model_.title, toolkit::BRD_SIMPLE, base, t);
  const auto hints = static_cast<int64_t>(kHints.size());
  if (hints + 2 <= right - x) toolkit::DrawText(right - hints, y + h, kHints, base, t);
  const int64_t width = right - x - 1;
  const std::vector<Line> lines = Lay(width);
  const int64_t rows = InsideRows();
  // Must follow Lay, as the limit depends on how many lines this width gives; 30 lines in 20 rows
  // allow 10 at most.
  top_ = std::clamp<int64_t>(top_, 0, std::max<int64_t>(0, static_cast<int64_t>(lines.size()) - rows));
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t index = top_ + r;
    if (index >= static_cast<int64_t>(lines.size())) break;
    const Line& line = lines[static_cast<size_t>(index)];
    for (size_t i = 0; i < line.text.size() && static_cast<int64_t>(i) < width; ++i) {
      t.SetContent(x + 1 + static_cast<int64_t>(i), y + 1 + r, line.text[i], {}, StyleOf(line.kinds[i], base));
    }
  }
}

bool StatsView::HandleKey(const KeyEvent& ev) {
  if (!active) return false;
  const int64_t key = ev.Key();
  const bool plainRune = key == KeyRune && ev.Modifiers() == ModNone;
  // Left at 0 for other keys and for runes with a modifier, so none of the letter tests below
  // match them.
  const char32_t rune = plainRune ? ev.Rune() : 0;
  const int64_t page = std::max<int64_t>(1, InsideRows() - 1);
  if (rune == U't') {
    if (onSwitchPeriod_) onSwitchPeriod_();
    return true;
  }
  if (rune == U'c' || rune == U'C') {
    if (onChoose_) onChoose_(rune == U'c' ? 1 : -1);
    return true;
  }
  if (rune == U'q') {
    if (onClose_) onClose_();
    return true;
  }
  // The scroll is kept in range when drawn.
  if (key == KeyUp || (vimMode_ && rune == U'k')) return top_ = std::max<int64_t>(0, top_ - 1), true;
  if (key == KeyDown || (vimMode_ && rune == U'j')) return ++top_, true;
  if (key == KeyPgUp) return top_ = std::max<int64_t>(0, top_ - page), true;
  if (key == KeyPgDn) return top_ += page, true;
  if (key == KeyHome) return top_ = 0, true;
  // Far past the end, for Draw to pull back; half the maximum leaves room for a step or a page
  // added before that.
  if (key == KeyEnd) return top_ = INT64_MAX / 2, true;
  return false;
}

}  // namespace kelpo

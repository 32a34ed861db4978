// StatsView on an 80 x 24 simulation terminal: the per-collection bars with their counts and
// eighths, the activity columns with their axis and labels, the hour chart's ticks, the bar
// colour and its absence with NO_COLOR, scrolling, and the keys handed to the owner.
#include "widgets/stats_view.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf8.h"
#include "toolkit/toolkit_test_support.h"
#include "widgets/chart_cells.h"

namespace kelpo {
namespace {

using toolkit::Code;
using toolkit::Dotted;
using toolkit::Rune;

const CellStyle kStyle = DefaultAppStyle();
const Color kGreen = Color::Palette(10);

// The inside of row y (columns 1 to 78).
std::string Row(const SimulationTerminal& t, int64_t y) {
  std::u32string out;
  for (int64_t x = 1; x < 79; ++x) out.push_back(t.Cell(x, y).ch);
  return EncodeUtf8(out);
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

StatsChartModel Model() {
  StatsChartModel m;
  m.title = "Stats did:plc:x: 71 records";
  m.collections = {{"app.bsky.feed.post", 40}, {"app.bsky.feed.like", 20}, {"app.bsky.graph.follow", 10},
                   {"app.bsky.actor.profile", 1}};
  m.activityHeading = "Records created per month: all collections (local time)";
  m.activity = {4, 0, 8, 2, 1};
  m.periodLabels = {"2024-01", "2024-02", "2024-03", "2024-04", "2024-05"};
  m.hours[9] = 8;
  m.hours[21] = 4;
  m.weekdays[0] = 6;
  m.weekdays[6] = 3;
  m.note = "note";
  return m;
}

// The view's frame covers the whole screen: 78 columns and 22 rows inside.
struct Fixture {
  std::shared_ptr<StatsView> view = NewStatsView("stats", kStyle);
  Dotted t{80, 24};
  Fixture() {
    view->HandleResize(ResizeEvent{79, 23, Clock::now()});
    view->SetActive(true);
    view->SetModel(Model());
  }
  void Draw() { view->Draw(t); }
};

TEST(StatsViewTest, CollectionBarsScaleToTheLargestWithEighthsAndCounts) {
  Fixture f;
  f.Draw();
  EXPECT_EQ(Row(f.t, 1).substr(0, 22), "Records per collection");
  // Labels 22 wide, then the bar in 50 cells, then the count.
  EXPECT_EQ(Row(f.t, 2), "  app.bsky.feed.post     " + Repeat("█", 50) + " 40");
  EXPECT_EQ(Row(f.t, 3), "  app.bsky.feed.like     " + Repeat("█", 25) + " 20" + Blanks(25));
  EXPECT_EQ(Row(f.t, 4), "  app.bsky.graph.follow  " + Repeat("█", 12) + "▌ 10" + Blanks(37));
  EXPECT_EQ(Row(f.t, 5), "  app.bsky.actor.profile " + std::string("█▎") + " 1" + Blanks(49));
  EXPECT_EQ(f.t.Cell(26, 2).style, kStyle.Foreground(kGreen));
  EXPECT_EQ(f.t.Cell(77, 2).style, kStyle);
  // The frame and its key hints.
  EXPECT_EQ(f.t.Cell(0, 0).ch, U'┌');
  EXPECT_NE(Row(f.t, 23).find("t: day/week/month  c: collection  q: close"), std::string::npos);

  // The chosen collection is marked.
  StatsChartModel m = Model();
  m.chosen = 1;
  f.view->SetModel(m);
  f.Draw();
  EXPECT_EQ(Row(f.t, 3).substr(0, 4), "> ap");
  EXPECT_EQ(Row(f.t, 2).substr(0, 4), "  ap");
}

TEST(StatsViewTest, ActivityColumnsAcrossTheWidthWithAxisAndLabels) {
  Fixture f;
  f.Draw();
  EXPECT_EQ(Row(f.t, 7).substr(0, 26), "Records created per month:");
  // Five months: eight columns each (at most), seven drawn and one blank; six rows for a
  // largest count of 8, so a count of 4 is three rows, 2 one row and a half, 1 three quarters
  // of a row.
  auto group = [](std::string_view cell) { return Repeat(cell, 7) + " "; };
  EXPECT_EQ(Row(f.t, 8), "8┤" + group(" ") + group(" ") + group("█") + group(" ") + group(" ") + Blanks(36));
  EXPECT_EQ(Row(f.t, 11), " │" + group("█") + group(" ") + group("█") + group(" ") + group(" ") + Blanks(36));
  EXPECT_EQ(Row(f.t, 12), " │" + group("█") + group(" ") + group("█") + group("▄") + group(" ") + Blanks(36));
  EXPECT_EQ(Row(f.t, 13), " │" + group("█") + group(" ") + group("█") + group("█") + group("▆") + Blanks(36));
  EXPECT_EQ(Row(f.t, 14), "0└" + Repeat("─", 40) + Blanks(36));
  // First, middle and last periods' labels.
  EXPECT_EQ(Row(f.t, 15), "  2024-01" + Blanks(9) + "2024-03" + Blanks(10) + "2024-05" + Blanks(36));
  EXPECT_EQ(f.t.Cell(19, 8).style, kStyle.Foreground(kGreen));
  EXPECT_EQ(f.t.Cell(1, 8).style, kStyle);
}

TEST(StatsViewTest, MorePeriodsThanColumnsAreSummedAndTheHeadingSaysHowMany) {
  Fixture f;
  StatsChartModel m = Model();
  // 200 days in 76 columns: three days a column, 67 columns.
  m.activityHeading = "Records created per day: all collections (local time)";
  m.periodName = "day";
  m.activity.assign(200, 0);
  m.periodLabels.clear();
  for (int i = 0; i < 200; ++i) m.periodLabels.push_back("d" + std::to_string(i));
  m.activity[0] = 1;
  m.activity[2] = 5;    // with the first: 6 in the first column
  m.activity[199] = 2;  // the last column holds day 198 and 199
  f.view->SetModel(m);
  f.Draw();
  EXPECT_EQ(Row(f.t, 7).substr(0, 75),
            "Records created per day: all collections (local time), 3 days a column" + Blanks(5));
  EXPECT_EQ(Row(f.t, 8), "6┤█" + Blanks(75));
  // 2 of 6 in six rows: the last column's two bottom rows.
  EXPECT_EQ(Row(f.t, 11), " │█" + Blanks(75));
  EXPECT_EQ(Row(f.t, 12), " │█" + Blanks(65) + "█" + Blanks(9));
  EXPECT_EQ(Row(f.t, 13), " │█" + Blanks(65) + "█" + Blanks(9));
  EXPECT_EQ(Row(f.t, 14), "0└" + Repeat("─", 67) + Blanks(9));
  // Labels: the first day of the first, middle and last columns.
  EXPECT_EQ(Row(f.t, 15), "  d0" + Blanks(31) + "d99" + Blanks(27) + "d198" + Blanks(9));
  // Fewer periods than columns: nothing said.
  f.view->SetModel(Model());
  f.Draw();
  EXPECT_EQ(Row(f.t, 7).substr(0, 57), "Records created per month: all collections (local time)  ");
}

TEST(StatsViewTest, ScrollsToTheHourAndWeekdayChartsBelow) {
  Fixture f;
  // 22 rows inside; the charts take more.
  EXPECT_GT(f.view->ContentRows(78), 22);
  ASSERT_TRUE(f.view->HandleKey(Code(KeyEnd)));
  f.Draw();
  const int64_t shift = f.view->Top();
  EXPECT_EQ(shift, f.view->ContentRows(78) - 22);
  // Below the activity chart (rows 0 to 14 of the content) a blank and the hour chart's
  // heading, four rows of 24 hours in 3 columns each (2 drawn), its base and the ticks.
  auto at = [&](int64_t contentRow) { return Row(f.t, 1 + contentRow - shift); };
  EXPECT_EQ(at(16).substr(0, 39), "Records by hour of the day (local time)");
  const std::string top = at(17);
  EXPECT_EQ(top.substr(0, 6), "8┤  ");
  // Hour 9 is columns 27 and 28 of the chart (after the axis's two): full in every row.
  const std::u32string bottom = DecodeUtf8(at(20));
  EXPECT_EQ(bottom.substr(2 + 27, 3), U"██ ");
  EXPECT_EQ(bottom.substr(2 + 63, 3), U"██ ");  // hour 21: half the height
  EXPECT_EQ(DecodeUtf8(at(17)).substr(2 + 63, 3), U"   ");
  EXPECT_EQ(at(22), "  00" + Blanks(16) + "06" + Blanks(16) + "12" + Blanks(16) + "18" + Blanks(13) + "23" + Blanks(5));
  // The weekday bars, then the note.
  EXPECT_EQ(at(25), "  Mon " + Repeat("█", 70) + " 6");
  EXPECT_EQ(at(31), "  Sun " + Repeat("█", 35) + " 3" + Blanks(35));
  EXPECT_EQ(at(33).substr(0, 4), "note");
  ASSERT_TRUE(f.view->HandleKey(Code(KeyHome)));
  f.Draw();
  EXPECT_EQ(f.view->Top(), 0);
  ASSERT_TRUE(f.view->HandleKey(Code(KeyDown)));
  f.Draw();
  EXPECT_EQ(Row(f.t, 1).substr(0, 4), "  ap");
}

TEST(StatsViewTest, PlainDrawsCharactersOnlyInThePanesStyle) {
  Fixture f;
  f.view->SetPlain(true);
  f.Draw();
  EXPECT_EQ(Row(f.t, 2), "  app.bsky.feed.post     " + Repeat("█", 50) + " 40");
  for (int64_t y = 0; y < 24; ++y) {
    for (int64_t x = 0; x < 80; ++x) {
      if (f.t.Cell(x, y).ch == U'.') continue;  // outside the frame
      ASSERT_EQ(f.t.Cell(x, y).style, kStyle) << x << "," << y;
    }
  }
}

TEST(StatsViewTest, KeysGoToTheOwner) {
  Fixture f;
  int periods = 0, closes = 0;
  std::vector<int> steps;
  f.view->SetOnSwitchPeriod([&] { ++periods; });
  f.view->SetOnChooseCollection([&](int step) { steps.push_back(step); });
  f.view->SetOnClose([&] { ++closes; });
  EXPECT_TRUE(f.view->HandleKey(Rune(U't')));
  EXPECT_TRUE(f.view->HandleKey(Rune(U'c')));
  EXPECT_TRUE(f.view->HandleKey(Rune(U'C')));
  EXPECT_TRUE(f.view->HandleKey(Rune(U'q')));
  EXPECT_FALSE(f.view->HandleKey(Rune(U'x')));
  EXPECT_EQ(periods, 1);
  EXPECT_EQ(steps, (std::vector<int>{1, -1}));
  EXPECT_EQ(closes, 1);
  f.view->SetActive(false);
  EXPECT_FALSE(f.view->HandleKey(Rune(U't')));
}

TEST(StatsViewTest, EveryPaneSizeDrawsInsideItsFrame) {
  StatsChartModel empty;
  empty.title = "Stats did:plc:x: 0 records";
  empty.activityHeading = "Records created per day: all collections (local time)";
  StatsChartModel huge = Model();
  huge.collections.push_back({std::string(300, 'x'), UINT64_MAX});
  huge.activity.assign(5000, 7);
  huge.activity[4999] = UINT64_MAX / 2;
  huge.periodLabels.assign(5000, "2024-01-01");
  huge.note = std::string(500, 'n');
  for (const StatsChartModel& model : {empty, Model(), huge}) {
    for (int64_t w = 6; w <= 42; w += 3) {  // the frame cuts its title from 6 columns
      for (int64_t h = 1; h <= 12; h += 2) {
        auto view = NewStatsView("stats", kStyle);
        Dotted t{60, 20};
        view->SetPos({5, 3});
        view->HandleResize(ResizeEvent{w, h, Clock::now()});
        view->SetActive(true);
        view->SetModel(model);
        view->Draw(t);
        (void)view->HandleKey(Code(KeyEnd));
        view->Draw(t);
        for (int64_t y = 0; y < 20; ++y) {
          for (int64_t x = 0; x < 60; ++x) {
            const bool inside = x >= 5 && x <= 5 + w && y >= 3 && y <= 3 + h;
            if (!inside) {
              ASSERT_EQ(t.Cell(x, y).ch, U'.') << w << "x" << h << " at " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(ChartCellsTest, BarsAndColumnsInEighths) {
  EXPECT_EQ(charts::HorizontalBar(0, 10, 8), U"");
  EXPECT_EQ(charts::HorizontalBar(10, 10, 4), U"████");
  EXPECT_EQ(charts::HorizontalBar(1, 1000, 4), U"▏");  // never less than an eighth
  EXPECT_EQ(charts::HorizontalBar(5, 8, 1), U"▋");
  const uint64_t values[] = {0, 1, 4, 8};
  EXPECT_EQ(charts::ColumnRows(values, 8, 1), (std::vector<std::u32string>{U" ▁▄█"}));
  EXPECT_EQ(charts::ColumnRows(values, 8, 2), (std::vector<std::u32string>{U"   █", U" ▂██"}));
  // More values than columns: neighbours summed.
  const uint64_t many[] = {1, 2, 3, 4, 5};
  const auto fitted = charts::FitToColumns(many, 2);
  EXPECT_EQ(fitted.group, 3u);
  EXPECT_EQ(fitted.values, (std::vector<uint64_t>{6, 9}));
  EXPECT_EQ(fitted.firsts, (std::vector<size_t>{0, 3}));
  EXPECT_EQ(charts::FitToColumns(many, 11).cellsPer, 2);
}

}  // namespace
}  // namespace kelpo

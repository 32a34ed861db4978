// Chart cells: bars and columns in eighths of a cell.
#include "widgets/chart_cells.h"

#include <algorithm>

namespace kelpo::charts {

namespace {

// Turns numbers into block characters for charts, with a resolution of an eighth of a cell.
// FitToColumns can first reduce a series to the available columns, and MaxOf gives the scale for
// the result. HorizontalBar and ColumnRows then convert each value to eighths through Eighths and
// pick full and partial blocks.
constexpr char32_t kLeftEighths[8] = {U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'█'};
constexpr char32_t kLowerEighths[8] = {U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█'};

// `value` of `max` in eighths of `cells` cells, rounded, at least one for a value above 0.
int64_t Eighths(uint64_t value, uint64_t max, int64_t cells) {
  if (value == 0 || max == 0 || cells <= 0) return 0;
  const long double share = static_cast<long double>(value) / static_cast<long double>(max);
  const auto e = static_cast<int64_t>(share * static_cast<long double>(cells * 8) + 0.5L);
  // 1 of 1000 over 10 cells rounds to 0 and is raised to 1, so it stays visible.
  return std::clamp<int64_t>(e, 1, cells * 8);
}

}  // namespace

std::u32string HorizontalBar(uint64_t value, uint64_t max, int64_t width) {
  const int64_t e = Eighths(value, max, width);
  std::u32string out(static_cast<size_t>(e / 8), kFullBlock);
  // 1 of 3 over 10 cells is 27 eighths: three full blocks and a three-eighths one. The bar is not
  // padded to the width.
  if (e % 8 != 0) out.push_back(kLeftEighths[e % 8 - 1]);
  return out;
}

std::vector<std::u32string> ColumnRows(std::span<const uint64_t> values, uint64_t max,
                                       int64_t height) {
  std::vector<std::u32string> rows(static_cast<size_t>(std::max<int64_t>(height, 0)),
                                   std::u32string(values.size(), U' '));
  for (size_t i = 0; i < values.size(); ++i) {
    const int64_t e = Eighths(values[i], max, height);
    for (int64_t r = 0; r < height; ++r) {  // r counts from the bottom
      // 13 eighths in 3 rows fill the bottom row with 8 and the next with 5; the top stays blank.
      const int64_t fill = std::clamp<int64_t>(e - r * 8, 0, 8);
      if (fill > 0) rows[static_cast<size_t>(height - 1 - r)][i] = kLowerEighths[fill - 1];
    }
  }
  return rows;
}

FittedColumns FitToColumns(std::span<const uint64_t> values, int64_t columns) {
  FittedColumns out;
  if (values.empty() || columns <= 0) return out;
  const auto n = static_cast<int64_t>(values.size());
  if (n <= columns) {
    out.cellsPer = columns / n;
    out.values.assign(values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i) out.firsts.push_back(i);
    return out;
  }
  // Rounded up so the groups fit: 10 values in 4 columns form groups of 3, 3, 3 and 1. Sums can
  // exceed the largest input, so scale by the returned values.
  out.group = static_cast<size_t>((n + columns - 1) / columns);
  for (size_t i = 0; i < values.size(); i += out.group) {
    uint64_t sum = 0;
    for (size_t k = i; k < std::min(values.size(), i + out.group); ++k) sum += values[k];
    out.values.push_back(sum);
    out.firsts.push_back(i);
  }
  return out;
}

uint64_t MaxOf(std::span<const uint64_t> values) {
  uint64_t max = 0;
  for (uint64_t v : values) max = std::max(max, v);
  return max;
}

}  // namespace kelpo::charts

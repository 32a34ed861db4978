// Chart cells: the characters of bar charts drawn with Unicode block elements. A horizontal
// bar is whole blocks and one partial block in eighths of a cell (▏▎▍▌▋▊▉█); a column chart
// is columns of stacked lower blocks in eighths (▁▂▃▄▅▆▇█). A value above zero always shows
// at least one eighth, so a small count never looks like none.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelpo::charts {

inline constexpr char32_t kFullBlock = U'█';

// The cells of a bar for `value` out of `max` over at most `width` cells (no trailing
// blanks).
std::u32string HorizontalBar(uint64_t value, uint64_t max, int64_t width);

// A column chart `height` rows high, top row first, each value one column.
std::vector<std::u32string> ColumnRows(std::span<const uint64_t> values, uint64_t max,
                                       int64_t height);

// Values fitted to a width: with more values than `columns`, each `group` neighbours are
// summed into one column; with fewer, each value gets `cellsPer` columns.
struct FittedColumns {
  std::vector<uint64_t> values;  // one per column group
  std::vector<size_t> firsts;    // the first original index in each group
  size_t group = 1;              // values per column
  int64_t cellsPer = 1;          // columns per value
};
FittedColumns FitToColumns(std::span<const uint64_t> values, int64_t columns);

// The largest value (0 for none).
uint64_t MaxOf(std::span<const uint64_t> values);

}  // namespace kelpo::charts

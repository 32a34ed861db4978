// Min and Max of one or more integers.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kelpo::toolkit {

template <class... Rest>
constexpr int64_t Min(int64_t first, Rest... rest) {
  int64_t m = first;
  ((m = std::min<int64_t>(m, rest)), ...);
  return m;
}

template <class... Rest>
constexpr int64_t Max(int64_t first, Rest... rest) {
  int64_t m = first;
  ((m = std::max<int64_t>(m, rest)), ...);
  return m;
}

}  // namespace kelpo::toolkit

// Myers' O(ND) difference algorithm on the lines between the common head and tail.
#include "core/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace kelpo {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  while (from < text.size()) {
    const size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

namespace {

using Lines = std::vector<std::string_view>;

// The middle part: a[aBegin, aEnd) against b[bBegin, bEnd), appended to `out`. False when it
// needs more than maxEdits edits (nothing appended then).
bool Myers(const Lines& a, size_t aBegin, size_t aEnd, const Lines& b, size_t bBegin,
           size_t bEnd, size_t maxEdits, std::vector<LineEdit>& out) {
  const auto n = static_cast<int64_t>(aEnd - aBegin);
  const auto m = static_cast<int64_t>(bEnd - bBegin);
  const int64_t limit = std::min<int64_t>(n + m, static_cast<int64_t>(maxEdits));
  const int64_t offset = limit + 1;
  std::vector<int64_t> v(static_cast<size_t>(2 * limit + 3), 0);
  // trace[d] is v as it stood before step d, for k in [-d, d].
  std::vector<std::vector<int64_t>> trace;
  int64_t found = -1;
  for (int64_t d = 0; d <= limit && found < 0; ++d) {
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x;
      if (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) {
        x = v[offset + k + 1];  // down: an addition
      } else {
        x = v[offset + k - 1] + 1;  // right: a removal
      }
      int64_t y = x - k;
      while (x < n && y < m && a[aBegin + x] == b[bBegin + y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;

  // Back from the end, one step per edit, collecting the snakes and edits in reverse.
  std::vector<LineEdit> reversed;
  int64_t x = n, y = m;
  for (int64_t d = found; d > 0; --d) {
    // v as step d - 1 left it, for k in [-d, d] at index k + d.
    const std::vector<int64_t>& before = trace[static_cast<size_t>(d)];
    auto prevX = [&](int64_t kk) { return before[static_cast<size_t>(kk + d)]; };
    const int64_t k = x - y;
    int64_t prevK;
    if (k == -d || (k != d && prevX(k - 1) < prevX(k + 1))) {
      prevK = k + 1;
    } else {
      prevK = k - 1;
    }
    const int64_t startX = prevX(prevK);
    const int64_t startY = startX - prevK;
    while (x > startX && y > startY) {
      --x, --y;
      reversed.push_back({LineOp::Same, aBegin + static_cast<size_t>(x),
                          bBegin + static_cast<size_t>(y)});
    }
    if (prevK == k + 1) {
      --y;
      reversed.push_back({LineOp::Added, 0, bBegin + static_cast<size_t>(y)});
    } else {
      --x;
      reversed.push_back({LineOp::Removed, aBegin + static_cast<size_t>(x), 0});
    }
  }
  while (x > 0 && y > 0) {
    --x, --y;
    reversed.push_back(
        {LineOp::Same, aBegin + static_cast<size_t>(x), bBegin + static_cast<size_t>(y)});
  }
  std::vector<LineEdit> edits(reversed.rbegin(), reversed.rend());
  // Within each run of changes, removals first.
  for (size_t i = 0; i < edits.size();) {
    if (edits[i].op == LineOp::Same) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < edits.size() && edits[j].op != LineOp::Same) ++j;
    std::stable_partition(edits.begin() + static_cast<std::ptrdiff_t>(i),
                          edits.begin() + static_cast<std::ptrdiff_t>(j),
                          [](const LineEdit& e) { return e.op == LineOp::Removed; });
    i = j;
  }
  out.insert(out.end(), edits.begin(), edits.end());
  return true;
}

}  // namespace

std::vector<LineEdit> DiffLines(const Lines& before, const Lines& after, size_t maxEdits) {
  std::vector<LineEdit> out;
  size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) {
    out.push_back({LineOp::Same, head, head});
    ++head;
  }
  size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  const size_t aEnd = before.size() - tail, bEnd = after.size() - tail;
  if (!Myers(before, head, aEnd, after, head, bEnd, maxEdits, out)) {
    for (size_t i = head; i < aEnd; ++i) out.push_back({LineOp::Removed, i, 0});
    for (size_t j = head; j < bEnd; ++j) out.push_back({LineOp::Added, 0, j});
  }
  for (size_t t = 0; t < tail; ++t) out.push_back({LineOp::Same, aEnd + t, bEnd + t});
  return out;
}

}  // namespace kelpo

// Edit distance with swaps of neighbours (the optimal string alignment distance), three rows
// at a time.
#include "core/edit_distance.h"

#include <algorithm>

namespace kelpo {

size_t EditDistance(std::string_view a, std::string_view b) {
  // `current` is the row of a's i-th byte, `previous` and `older` the two rows before it.
  std::vector<size_t> older(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], older[j - 2] + 1);
      }
    }
    std::swap(older, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::vector<std::string> ClosestWords(std::string_view word,
                                      const std::vector<std::string>& candidates) {
  constexpr size_t kMaxEdits = 2;
  std::vector<std::string> closest;
  size_t best = std::min(kMaxEdits, word.size() == 0 ? 0 : word.size() - 1);
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (distance == 0 || distance > best) continue;
    if (distance < best) closest.clear();
    best = distance;
    if (std::find(closest.begin(), closest.end(), candidate) == closest.end()) {
      closest.push_back(candidate);
    }
  }
  return closest;
}

}  // namespace kelpo

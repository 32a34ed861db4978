// Line-by-line differences between two texts: the shortest edit script (Myers), after the
// common first and last lines are set aside, with a bound on the work for texts that share
// little.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kelpo {

enum class LineOp { Same, Removed, Added };

struct LineEdit {
  LineOp op = LineOp::Same;
  size_t oldLine = 0;  // for Same and Removed
  size_t newLine = 0;  // for Same and Added
};

// The lines of `text` (split at '\n'; a final newline ends the last line rather than starting
// an empty one; the empty text has no lines).
std::vector<std::string_view> SplitLines(std::string_view text);

// The edits that turn `before` into `after`, in order: every old line once (kept or removed)
// and every new line once (kept or added), removals before additions where they meet. When
// more than `maxEdits` edits would be needed the middle part is given as all removed, then
// all added.
std::vector<LineEdit> DiffLines(const std::vector<std::string_view>& before,
                                const std::vector<std::string_view>& after,
                                size_t maxEdits = 1000);

}  // namespace kelpo

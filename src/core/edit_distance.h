// How far apart two words are, and which of a list of known words a mistyped one was meant
// to be: the "did you mean" of the command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo {

// The edits that turn `a` into `b`: one byte inserted, deleted or replaced, or two
// neighbouring bytes swapped ("dmup" is one edit from "dump").
size_t EditDistance(std::string_view a, std::string_view b);

// The candidates closest to `word`, in the order given, when they are close enough to be a
// typing slip: at most two edits, and fewer edits than `word` has bytes, so that a short word
// does not match everything. Empty when none is.
std::vector<std::string> ClosestWords(std::string_view word,
                                      const std::vector<std::string>& candidates);

}  // namespace kelpo

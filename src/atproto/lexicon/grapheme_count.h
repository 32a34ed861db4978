// Counting extended grapheme clusters (Unicode's UAX #29, through ICU's character break
// iterator): what a reader sees as one character, however many code points make it.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpo::atproto {

// The number of grapheme clusters in UTF-8 `text`, counting no further than `stopAfter`
// (the answer is then stopAfter + 1). Safe on any thread.
size_t CountGraphemes(std::string_view text, size_t stopAfter = SIZE_MAX - 1);

// The number of code points in UTF-8 `text`: a bound no smaller than the grapheme count.
size_t CountCodePoints(std::string_view text);

}  // namespace kelpo::atproto

// Reading JSON that came from outside (DID documents, PLC operation logs, XRPC answers)
// with a bound on its nesting: nlohmann's values are copied, compared and written out
// recursively, so a deep enough answer would otherwise exhaust the stack later on.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/error.h"

namespace kelpo::atproto {

// Deepest nesting of arrays and objects a JSON reader here accepts: above the data model's
// CBOR limit (a link or bytes object adds a level to a record), far below what the stack holds.
inline constexpr size_t kMaxJsonNesting = 256;

// True when `text` opens more than `limit` arrays and objects inside one another, counted
// outside strings. Text that is no JSON is counted as far as it looks like it.
bool JsonNestsDeeperThan(std::string_view text, size_t limit);

// Parses `text`. Error: "JSON nesting too deep (more than 256 levels)". A text that is no
// JSON gives a discarded value (`is_discarded()`), as nlohmann's parse without exceptions
// does, so each reader keeps its own words for that.
Result<nlohmann::json> ParseJson(std::string_view text, size_t maxDepth = kMaxJsonNesting);

}  // namespace kelpo::atproto

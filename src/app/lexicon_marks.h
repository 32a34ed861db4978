// What a record's lexicon says about the lines of its JSON document on screen: the verdict's
// words, the line each problem stands on, and the description of the value on a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/lexicon/lexicon_schema.h"
#include "atproto/lexicon/lexicon_validator.h"
#include "data/record_lint.h"

namespace kelpo {

class JsonDocument;

// "valid app.bsky.feed.post", "invalid: 2 problems", "invalid: 1 problem",
// "no lexicon for com.example.thing".
std::string VerdictText(const RecordLint& lint, std::string_view nsid);

// The line of `doc` each problem's path names, in the order of the problems. A path that no
// line holds (a member that is missing) stands on the nearest line that holds a part of it,
// the outermost value at least.
std::vector<int64_t> ProblemLines(const JsonDocument& doc,
                                  const std::vector<atproto::LexProblem>& problems);

// The description the lexicon gives the value on `line` of `doc`, a record whose type is
// `record` (the main definition of its collection's lexicon): for the outermost value the
// record's own, for a member its property's (or, when that says nothing, what it refers to
// says); a union's member is found by its $type. Empty where the lexicon says nothing.
std::string FieldDescription(const JsonDocument& doc, int64_t line, const atproto::LexType& record);

}  // namespace kelpo

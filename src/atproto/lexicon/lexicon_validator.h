// Checking a record's value against its lexicon, rule by rule as the reference validator
// does (the same verdict, the same first problem), and further where the lexicon language
// says more than it checks: a blob's accepted MIME types and maximum size, the record key.
// Every problem names the JSON path of the value it is about and the rule it breaks:
// ".text: 3,214 bytes, at most 3,000". Work is bounded by the value's size: each part of it
// is checked once, against one type, following at most kMaxLexRefHops references.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/lexicon/lexicon_schema.h"
#include "atproto/lexicon/lexicon_value.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxLexRefHops = 32;

struct LexProblem {
  std::string path;  // ".embed.images[0].alt"; empty for the record itself
  std::string rule;  // "3,214 bytes, at most 3,000"

  // "<path>: <rule>", the record itself being ".".
  std::string Text() const;
  bool operator==(const LexProblem&) const = default;
};

// The problems of `value` as a record of the lexicon `nsid` whose main definition is
// `record` (a record type), in the order met; none when it is valid. `rkey`, when not empty,
// is checked against the record type's key.
std::vector<LexProblem> ValidateLexRecord(const LexType& record, std::string_view nsid,
                                          const LexValue& value, std::string_view rkey = {});

// Whether `mimeType` matches one of the blob's accepted patterns ("image/png", "image/*",
// "*/*"); an empty list accepts everything.
bool LexAcceptsMime(const std::vector<std::string>& accept, std::string_view mimeType);

}  // namespace kelpo::atproto

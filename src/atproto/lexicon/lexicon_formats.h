// The string formats of lexicons, checked as the reference validator checks them. The
// identifier formats use the protocol's identifier parsers; each check runs in linear time.
#pragma once

#include <string_view>

#include "atproto/lexicon/lexicon_schema.h"

namespace kelpo::atproto {

// Whether `text` is of `format` (None and Other: always).
bool MatchesLexFormat(LexFormat format, std::string_view text);

// RFC 3339 date and time as the protocol restricts it: "YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM)",
// a real day of its month, "-00:00" refused, at most 64 characters.
bool IsLexDatetime(std::string_view text);
// "<scheme>:[//]<rest>", no white space.
bool IsLexUri(std::string_view text);
// A well-formed BCP 47 language tag.
bool IsLexLanguage(std::string_view text);
// "at://<handle or DID>[/<nsid>[/<record key>]][#<JSON pointer>]".
bool IsLexAtUri(std::string_view text);

}  // namespace kelpo::atproto

// The string formats of lexicons, checked as the reference validator checks them. The
// identifier formats use the protocol's identifier parsers; each check runs in linear time.
#pragma once

#include <string_view>

#include "atproto/lexicon/lexicon_schema.h"

namespace kelpo::atproto {

// Whether `text` is of `format` (None and Other: always).
bool MatchesLexFormat(LexFormat format, std::string_view text);

// A date and time as the reference takes it: "YYYY-MM-DDTHH:MM:SS[.frac][Z|±HH:MM]" with
// month 01-12, day 01-31 (of any month), hour 00-23, minute 00-59, second 00-60, "-00:00"
// refused, at most 64 characters. A missing offset is read as local time.
bool IsLexDatetime(std::string_view text);
// "<scheme>:[//]<rest>", no white space.
bool IsLexUri(std::string_view text);
// A well-formed BCP 47 language tag.
bool IsLexLanguage(std::string_view text);
// "at://<handle or DID>[/<nsid>[/<record key>]][#<JSON pointer>]".
bool IsLexAtUri(std::string_view text);

}  // namespace kelpo::atproto

// Text measuring, centring, padding and word wrapping. Lengths are in bytes except
// where noted; invalid UTF-8 decodes byte by byte to U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"

namespace kelpo::toolkit {

using kelpo::DecodeUtf8;
using kelpo::EncodeUtf8;

std::string Center(std::string_view s, int64_t width);
std::string PadR(std::string_view s, int64_t width);
// Word-wraps at white space; width counts characters; words are never split.
std::string WrapText(std::string_view s, int64_t width);
// WrapText split into lines; the empty text gives one empty line.
std::vector<std::string> WrapStringToSlice(std::string_view s, int64_t width);
// Greatest byte length; 0 for an empty list.
int64_t Longest(const std::vector<std::string>& list);

}  // namespace kelpo::toolkit

// Comparing identifiers (handles, DIDs' methods, NSIDs' authorities) whose ASCII letters
// are case-insensitive.
#pragma once

#include <algorithm>
#include <string_view>

namespace kelpo {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace kelpo

// Help lines for F1 and `help`: one line per entry, the keys indented, what they do in a
// column after them (at column 30, or two blanks after keys that reach past it).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo {

struct HelpEntry {
  std::string_view keys;
  std::string_view does;  // empty: the keys alone
};

void AppendHelpEntries(std::vector<std::string>& out, std::span<const HelpEntry> entries);

}  // namespace kelpo

// Help lines.
#include "app/help_entries.h"

#include <algorithm>

namespace kelpo {

void AppendHelpEntries(std::vector<std::string>& out, std::span<const HelpEntry> entries) {
  for (const HelpEntry& e : entries) {
    std::string line = "  " + std::string(e.keys);
    if (e.does.empty()) {
      out.push_back(line);
      continue;
    }
    // With keys "n, N" the line is 6 long and is padded to 30; a line of 29 grows to 31 instead.
    line.resize(std::max<size_t>(line.size() + 2, 30), ' ');
    out.push_back(line + std::string(e.does));
  }
}

}  // namespace kelpo

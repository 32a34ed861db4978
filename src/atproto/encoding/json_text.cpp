// The nesting count runs before the parse, one pass over the bytes: cheaper than the
// parser's callback, and a refused text is never turned into values at all.
#include "atproto/encoding/json_text.h"

#include <string>

namespace kelpo::atproto {

bool JsonNestsDeeperThan(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote included
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

Result<nlohmann::json> ParseJson(std::string_view text, size_t maxDepth) {
  if (JsonNestsDeeperThan(text, maxDepth)) {
    return Fail(ErrorKind::InvalidInput,
                "JSON nesting too deep (more than " + std::to_string(maxDepth) + " levels)");
  }
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace kelpo::atproto

// Centring, padding and word wrapping of texts.
#include "toolkit/helpers/text_helpers.h"

#include <algorithm>

namespace kelpo::toolkit {

namespace {

// Unicode white space, the no-break space excepted (it binds the words beside it).
bool IsBreakingSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x0085:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

// Lengths here are bytes. When the missing space is odd, the extra blank goes to the left: "ab" at
// width 5 lacks 3, so it gets 2 in front and 1 behind.
std::string Center(std::string_view s, int64_t width) {
  // A negative width is treated as 0: there is no shorter result than the empty text.
  const auto target = static_cast<size_t>(std::max<int64_t>(width, 0));
  if (s.size() < target) {
    const size_t add = target - s.size();
    const size_t left = (add + 1) / 2;
    return std::string(left, ' ') + std::string(s) + std::string(add - left, ' ');
  }
  // A text that is too long loses bytes at both ends, the odd one at the back: 8 bytes cut to 5
  // drop 1 in front and 2 behind.
  const size_t remove = s.size() - target;
  const size_t front = remove / 2;
  return std::string(s.substr(front, target));
}

std::string PadR(std::string_view s, int64_t width) {
  std::string out(s);
  if (width > 0 && out.size() < static_cast<size_t>(width)) {
    out.append(static_cast<size_t>(width) - out.size(), ' ');
  }
  return out;
}

// `spaces` and `word` hold what is not yet placed, and lineLen counts only what has gone to `out`
// on the current line. "ab cd" at width 4: the blank flushes "ab" (lineLen 2), then "d" makes
// 2+1+2 = 5, so a newline replaces the blank and "cd" moves down whole.
std::string WrapText(std::string_view s, int64_t width) {
  std::u32string out;
  std::u32string word;
  std::u32string spaces;
  int64_t lineLen = 0;
  auto flush = [&] {
    lineLen += static_cast<int64_t>(spaces.size() + word.size());
    out += spaces;
    out += word;
    spaces.clear();
    word.clear();
  };
  auto spacesLen = [&] { return static_cast<int64_t>(spaces.size()); };
  auto wordLen = [&] { return static_cast<int64_t>(word.size()); };

  for (char32_t c : DecodeUtf8(s)) {
    if (c == U'\n') {
      if (word.empty()) {
        // White space at the end of a line is kept if it fits and dropped otherwise.
        if (lineLen + spacesLen() <= width) {
          lineLen += spacesLen();
          out += spaces;
        } else {
          lineLen = 0;
        }
        spaces.clear();
      } else {
        flush();
      }
      out.push_back(U'\n');
      lineLen = 0;
    } else if (IsBreakingSpace(c)) {
      // Within a run of spaces nothing is flushed, so the run stays together and can be dropped as
      // a whole at a break.
      if (spaces.empty() || !word.empty()) flush();
      spaces.push_back(c);
    } else {
      word.push_back(c);
      // The word stays pending after the break. Without the second test, a word longer than the
      // width would add another newline for each further character.
      if (lineLen + spacesLen() + wordLen() > width && wordLen() < width) {
        out.push_back(U'\n');
        lineLen = 0;
        spaces.clear();
      }
    }
  }
  if (word.empty()) {
    if (lineLen + spacesLen() <= width) out += spaces;
  } else {
    out += spaces;
    out += word;
  }
  return EncodeUtf8(out);
}

// A newline at the end of the text yields a last, empty line: "a\n" gives "a" and "".
std::vector<std::string> WrapStringToSlice(std::string_view s, int64_t width) {
  const std::string wrapped = WrapText(s, width);
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = wrapped.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(wrapped.substr(start));
      break;
    }
    lines.push_back(wrapped.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

int64_t Longest(const std::vector<std::string>& list) {
  size_t longest = 0;
  for (const auto& s : list) longest = std::max(longest, s.size());
  return static_cast<int64_t>(longest);
}

}  // namespace kelpo::toolkit

// UTF-8 decoding and encoding, centring, padding and word wrapping of texts.
#include "toolkit/helpers/text_helpers.h"

#include <algorithm>

namespace kelpo::toolkit {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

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

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    size_t len = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
      minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      minimum = 0x10000;
    }
    bool valid = len != 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (!IsContinuation(b)) {
        valid = false;
      } else {
        cp = (cp << 6) | (b & 0x3F);
      }
    }
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      valid = false;
    }
    if (valid) {
      out.push_back(cp);
      i += len;
    } else {
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string EncodeUtf8(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) out += EncodeUtf8(c);
  return out;
}

std::string Center(std::string_view s, int64_t width) {
  // A negative width is treated as 0: there is no shorter result than the empty text.
  const auto target = static_cast<size_t>(std::max<int64_t>(width, 0));
  if (s.size() < target) {
    const size_t add = target - s.size();
    const size_t left = (add + 1) / 2;
    return std::string(left, ' ') + std::string(s) + std::string(add - left, ' ');
  }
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
      if (spaces.empty() || !word.empty()) flush();
      spaces.push_back(c);
    } else {
      word.push_back(c);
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

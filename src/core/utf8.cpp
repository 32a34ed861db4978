// UTF-8 decoding and encoding.
#include "core/utf8.h"

namespace kelpo {

namespace {

// Converts between UTF-8 bytes and code points. DecodeUtf8At checks one sequence and moves the
// caller's index past it, or past a single bad byte, and DecodeUtf8 repeats this to the end. The
// encoders go through AppendUtf8, which replaces what UTF-8 cannot carry, so bad input yields
// U+FFFD in both directions instead of an error.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t DecodeUtf8At(std::string_view s, size_t& i) {
  const size_t n = s.size();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t len = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // 0xC0, 0xC1 and bytes above 0xF4 cannot start a valid sequence; they and stray continuation
  // bytes leave len at 0.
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
  // Rejects overlong forms and surrogates: E0 80 80 decodes to 0, below the 0x800 minimum, and ED
  // A0 80 to 0xD800.
  if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
    valid = false;
  }
  if (!valid) {
    // Just one byte is skipped, so a good character after a broken one survives: E2 82 41 gives
    // U+FFFD, U+FFFD, "A".
    ++i;
    return kReplacementChar;
  }
  i += len;
  return cp;
}

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(DecodeUtf8At(s, i));
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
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
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string EncodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

}  // namespace kelpo

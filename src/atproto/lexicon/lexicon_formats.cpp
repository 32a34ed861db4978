// String format checks.
#include "atproto/lexicon/lexicon_formats.h"

#include <array>

#include "atproto/encoding/cid.h"
#include "atproto/identity/syntax.h"

namespace kelpo::atproto {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Alnum(char c) { return Digit(c) || Alpha(c); }

// Two digits at `i` making a number no greater than `max`.
bool Number2(std::string_view s, size_t i, int max) {
  // The size test comes first because both digits are read by index. Only the upper bound is
  // checked here, so a caller that must refuse 00, as for a month or a day, does that itself.
  if (i + 2 > s.size() || !Digit(s[i]) || !Digit(s[i + 1])) return false;
  return (s[i] - '0') * 10 + (s[i + 1] - '0') <= max;
}

// White space as JavaScript's \s knows it, for text already known to be UTF-8.
size_t SpaceAt(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // substr shortens itself near the end of the text, so a sequence cut off there compares unequal
  // instead of being read past the end.
  auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  if (at("\xC2\xA0")) return 2;                              // U+00A0
  if (at("\xE1\x9A\x80")) return 3;                          // U+1680
  if (at("\xE3\x80\x80")) return 3;                          // U+3000
  if (at("\xEF\xBB\xBF")) return 3;                          // U+FEFF
  if (c == 0xE2 && i + 2 < s.size()) {
    const unsigned char b1 = s[i + 1], b2 = s[i + 2];
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  }
  return 0;
}

// Stepping one byte at a time is enough: in UTF-8 a lead byte never equals a continuation byte, so
// no sequence can match in the middle of another character.
bool HasSpace(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (SpaceAt(s, i)) return true;
  }
  return false;
}

bool Hex(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters an at:// URI may hold.
bool AtUriChar(char c) {
  if (Alnum(c)) return true;
  static constexpr std::string_view kOther = "._~:@!$&'()*+,;=%/\\[]#?-";
  return kOther.find(c) != std::string_view::npos;
}

// A fragment: "/" then pointer characters, each "%" starting a valid escape.
bool JsonPointer(std::string_view s) {
  if (s.empty() || s[0] != '/') return false;
  static constexpr std::string_view kOther = "._~:@!$&')(*+,;=%[]/-";
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!Alnum(c) && kOther.find(c) == std::string_view::npos) return false;
    if (c == '%' && (i + 2 >= s.size() + 0 || !Hex(s[i + 1]) || !Hex(s[i + 2]))) return false;
  }
  return true;
}

// Splits `s` on '-'.
std::vector<std::string_view> Subtags(std::string_view s) {
  // There is one more subtag than there are dashes, so even empty text gives one empty subtag and
  // the caller may read t[0]. "en--US" gives an empty middle subtag, which then fails the length
  // checks.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t dash = s.find('-', start);
    out.push_back(s.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  return out;
}

bool AllOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool AlphaN(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && AllOf(s, Alpha);
}
bool AlnumN(std::string_view s, size_t lo, size_t hi) {
  return s.size() >= lo && s.size() <= hi && AllOf(s, Alnum);
}

// "x-<1 to 8 alphanumerics>..." from subtag `i` to the end.
bool PrivateUse(const std::vector<std::string_view>& t, size_t i) {
  if (i >= t.size() || (t[i] != "x" && t[i] != "X") || i + 1 >= t.size()) return false;
  for (size_t k = i + 1; k < t.size(); ++k) {
    if (!AlnumN(t[k], 1, 8)) return false;
  }
  return true;
}

}  // namespace

bool IsLexDatetime(std::string_view s) {
  // The lower bound also covers the fixed part: "YYYY-MM-DDTHH:MM:SS" takes indexes 0 to 18, so
  // the reads below need no further size check.
  if (s.size() > 64 || s.size() < 19) return false;
  if (!(Digit(s[0]) && Digit(s[1]) && Digit(s[2]) && Digit(s[3]) && s[4] == '-')) return false;
  if (!(s[5] == '0' || s[5] == '1') || !Number2(s, 5, 12) || (s[5] == '0' && s[6] == '0')) {
    return false;
  }
  if (s[7] != '-' || !Number2(s, 8, 31) || (s[8] == '0' && s[9] == '0')) return false;
  if (s[10] != 'T' || !Number2(s, 11, 23) || s[13] != ':' || !Number2(s, 14, 59) ||
      s[16] != ':' || !Number2(s, 17, 60)) {
    return false;
  }
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    const size_t start = ++i;
    while (i < s.size() && Digit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i == s.size()) return true;  // no offset: the reference accepts it as local time
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  // An offset is exactly six characters, as in "+05:30": with the sign at i, the hour is at i + 1,
  // the colon at i + 3 and the minute at i + 4. The exact size also refuses trailing text.
  if (s.size() != i + 6 || !Number2(s, i + 1, 23) || s[i + 3] != ':' || !Number2(s, i + 4, 59)) {
    return false;
  }
  return !(s[i] == '-' && s.substr(i + 1) == "00:00");
}

bool IsLexUri(std::string_view s) {
  if (s.empty() || !Alpha(s[0])) return false;
  size_t i = 1;
  while (i < s.size() && (Alnum(s[i]) || s[i] == '+' || s[i] == '.' || s[i] == '-')) ++i;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (s.substr(i, 2) == "//") {
    // "//" is optional: "a://x" and "a:/x"-less forms both read as the regex does.
    if (i + 2 < s.size() && s[i + 2] != '/' && !SpaceAt(s, i + 2)) return !HasSpace(s, i + 2);
  }
  if (i >= s.size() || s[i] == '/' || SpaceAt(s, i)) return false;
  return !HasSpace(s, i);
}

bool IsLexLanguage(std::string_view s) {
  // Matched as whole tags, case included, before the grammar, which would refuse several of them:
  // "i-ami" has a one-letter language and "sgn-BE-FR" two regions.
  static constexpr std::array<std::string_view, 26> kGrandfathered = {
      "en-GB-oed", "i-ami",      "i-bnn",       "i-default",  "i-enochian", "i-hak",
      "i-klingon", "i-lux",      "i-mingo",     "i-navajo",   "i-pwn",      "i-tao",
      "i-tay",     "i-tsu",      "sgn-BE-FR",   "sgn-BE-NL",  "sgn-CH-DE",  "art-lojban",
      "cel-gaulish", "no-bok",   "no-nyn",      "zh-guoyu",   "zh-hakka",   "zh-min",
      "zh-min-nan", "zh-xiang"};
  for (auto g : kGrandfathered) {
    if (s == g) return true;
  }
  const auto t = Subtags(s);
  if (PrivateUse(t, 0)) return true;
  size_t i = 0;
  const std::string_view lang = t[0];
  if (AlphaN(lang, 2, 3)) {
    ++i;
    for (int n = 0; n < 3 && i < t.size() && AlphaN(t[i], 3, 3); ++n) ++i;
  } else if (AlphaN(lang, 4, 8)) {
    ++i;
  } else {
    return false;
  }
  // From here each optional part moves i only when it matches, so an absent part leaves its subtag
  // for the next test. In "de-1901" the second subtag is no script and no region but passes as a
  // variant. A subtag out of order, as "Latn" in "en-US-Latn", matches nothing and is refused at
  // the end by PrivateUse.
  if (i < t.size() && AlphaN(t[i], 4, 4)) ++i;                                    // script
  if (i < t.size() && (AlphaN(t[i], 2, 2) || (t[i].size() == 3 && AllOf(t[i], Digit)))) ++i;
  while (i < t.size() && (AlnumN(t[i], 5, 8) ||
                          (t[i].size() == 4 && Digit(t[i][0]) && AllOf(t[i], Alnum)))) {
    ++i;  // variants
  }
  // An x ends the extensions, as it opens the private part: in "en-a-bbb-x-c" the extension takes
  // "a" and "bbb", and PrivateUse reads the rest.
  while (i < t.size() && t[i].size() == 1 && Alnum(t[i][0]) && t[i] != "x" && t[i] != "X") {
    ++i;  // an extension: a singleton and one or more subtags of 2 to 8
    const size_t first = i;
    while (i < t.size() && AlnumN(t[i], 2, 8)) ++i;
    if (i == first) return false;
  }
  if (i == t.size()) return true;
  return PrivateUse(t, i);
}

bool IsLexAtUri(std::string_view s) {
  if (s.size() > 8192 || !s.starts_with("at://")) return false;
  for (char c : s) {
    if (!AtUriChar(c)) return false;
  }
  std::string_view rest = s.substr(5);
  std::string_view fragment;
  bool hasFragment = false;
  // The fragment is cut off before the path is split, since a JSON pointer holds slashes of its
  // own. hasFragment keeps "no fragment" apart from an empty one, which JsonPointer refuses.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    hasFragment = true;
  }
  if (rest.find('?') != std::string_view::npos) return false;  // no query
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() > 3) return false;
  for (auto p : parts) {
    if (p.empty()) return false;  // an empty segment or a trailing slash
  }
  if (!ParseAtIdentifier(parts[0])) return false;
  if (parts.size() > 1 && !ParseNSID(parts[1])) return false;
  if (parts.size() > 2 && !ParseRecordKey(parts[2])) return false;
  return !hasFragment || JsonPointer(fragment);
}

bool MatchesLexFormat(LexFormat format, std::string_view text) {
  switch (format) {
    case LexFormat::None:
    case LexFormat::Other:
      return true;
    case LexFormat::AtIdentifier:
      return ParseAtIdentifier(text).has_value();
    case LexFormat::AtUri:
      return IsLexAtUri(text);
    case LexFormat::Cid:
      return text.size() <= 128 && Cid::Parse(text).has_value();
    case LexFormat::Datetime:
      return IsLexDatetime(text);
    case LexFormat::Did:
      return ParseDID(text).has_value();
    case LexFormat::Handle:
      return ParseHandle(text).has_value();
    case LexFormat::Nsid:
      return ParseNSID(text).has_value();
    case LexFormat::Tid:
      return ParseTID(text).has_value();
    case LexFormat::RecordKey:
      return ParseRecordKey(text).has_value();
    case LexFormat::Uri:
      return IsLexUri(text);
    case LexFormat::Language:
      return IsLexLanguage(text);
  }
  // Reached only for a value that no case lists, which is accepted like Other.
  return true;
}

}  // namespace kelpo::atproto

// Classifying key presses by their rune, and comparing key codes and characters.
#include "toolkit/helpers/event_helpers.h"


#include <locale.h>
#include <wctype.h>

namespace kelpo::toolkit {

namespace {

bool InRange(char32_t r, char32_t lo, char32_t hi) { return r >= lo && r <= hi; }

// Simple lower-case mapping of the Latin, Greek and Cyrillic blocks, used only when the
// C.UTF-8 locale is unavailable.
char32_t FallbackLower(char32_t c) {
  if (InRange(c, U'A', U'Z')) return c + 32;
  // U+00D7, the multiplication sign, lies among the capitals but has no lower case.
  if (InRange(c, 0xC0, 0xDE) && c != 0xD7) return c + 32;
  // These ranges are treated as pairs with the capital on the even code: 0x100 gives 0x101, and
  // 0x101 stays.
  if (InRange(c, 0x100, 0x137) || InRange(c, 0x14A, 0x177) || InRange(c, 0x182, 0x185) ||
      InRange(c, 0x1A0, 0x1A5) || InRange(c, 0x1DE, 0x1EF) || InRange(c, 0x1F8, 0x21F) || InRange(c, 0x222, 0x233) ||
      InRange(c, 0x3D8, 0x3EF) || InRange(c, 0x460, 0x481) || InRange(c, 0x48A, 0x4BF) ||
      InRange(c, 0x4D0, 0x52F)) {
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Here the capital has the odd code: 0x139 gives 0x13A.
  if (InRange(c, 0x139, 0x148) || InRange(c, 0x179, 0x17E) || InRange(c, 0x1CD, 0x1DC) ||
      InRange(c, 0x4C1, 0x4CE)) {
    return (c % 2 == 1) ? c + 1 : c;
  }
  if (c == 0x130) return U'i';
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  if (InRange(c, 0x388, 0x38A)) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (InRange(c, 0x391, 0x3AB) && c != 0x3A2) return c + 32;
  if (InRange(c, 0x400, 0x40F)) return c + 80;
  if (InRange(c, 0x410, 0x42F)) return c + 32;
  if (c == 0x4C0) return 0x4CF;
  return c;
}

char32_t SimpleLower(char32_t c) {
  // Created on the first call and then reused. Naming the locale makes the mapping independent of
  // the one the program has set; newlocale returns zero on failure, which selects the fallback.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 != static_cast<locale_t>(0)) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
  }
  return FallbackLower(c);
}

}  // namespace

// This check and those down to KeyIsDisplayable read only the rune, so modifiers play no part.
bool KeyIsSpace(const KeyEvent& ev) { return ev.Rune() == U' '; }

bool KeyIsAlpha(const KeyEvent& ev) {
  const char32_t r = ev.Rune();
  return InRange(r, U'a', U'z') || InRange(r, U'A', U'Z');
}

bool KeyIsNumeric(const KeyEvent& ev) { return InRange(ev.Rune(), U'0', U'9'); }

bool KeyIsAlphaNumeric(const KeyEvent& ev) { return KeyIsAlpha(ev) || KeyIsNumeric(ev); }

bool KeyIsSymbol(const KeyEvent& ev) {
  const char32_t r = ev.Rune();
  // These are the gaps around the digits and letters in printable ASCII: '_' (95) falls in 91 to
  // 96, while space (32) and delete (127) stay out.
  return InRange(r, 33, 47) || InRange(r, 58, 64) || InRange(r, 91, 96) || InRange(r, 123, 126);
}

bool KeyIsDisplayable(const KeyEvent& ev) {
  // Together these cover exactly codes 32 to 126, so an accented letter such as U+00E9 does not
  // count.
  return KeyIsSpace(ev) || KeyIsAlphaNumeric(ev) || KeyIsSymbol(ev);
}

bool IsKey(const KeyEvent& ev, std::initializer_list<int64_t> codes) {
  for (int64_t code : codes) {
    if (ev.Key() == code) return true;
  }
  return false;
}

bool IsBS(const KeyEvent& ev) { return IsKey(ev, {KeyBackspace, KeyBackspace2}); }

// Identical characters need no locale lookup; otherwise both sides are lowered, so 'A' matches 'a'
// in either order.
bool RuneEqualsNC(char32_t a, char32_t b) { return a == b || SimpleLower(a) == SimpleLower(b); }

}  // namespace kelpo::toolkit

// Key classifiers look at the rune only; IsKey and IsBS at the key code only;
// RuneEqualsNC compares simple lower-case mappings.
#include "toolkit/helpers/event_helpers.h"
#include "toolkit/toolkit_test_support.h"

#include <gtest/gtest.h>

namespace kelpo::toolkit {
namespace {


// Pins down the character classes, the key code checks and the case-blind comparison, mostly with
// tables of inputs and expected answers. Events come from Rune for typed characters, or from the
// KeyEvent constructor where a test wants a code, rune and modifiers that need not belong
// together. The classes are tested twice: first at their edges from a table, then by a sweep that
// checks their union and counts the symbols.
TEST(KeyClassifierTest, ClassesOfCharacters) {
  struct Case {
    char32_t rune;
    bool space, alpha, numeric, symbol;
  };
  // Many rows sit just inside or outside a class: / and : enclose the digits, @ and [ the
  // capitals, ` and { the small letters.
  const Case cases[] = {
      {U' ', true, false, false, false},  {U'z', false, true, false, false},
      {U'a', false, true, false, false},  {U'A', false, true, false, false},
      {U'Z', false, true, false, false},  {U'0', false, false, true, false},
      {U'9', false, false, true, false},  {U'~', false, false, false, true},
      {U'\\', false, false, false, true}, {U'!', false, false, false, true},
      {U'/', false, false, false, true},  {U':', false, false, false, true},
      {U'@', false, false, false, true},  {U'[', false, false, false, true},
      {U'`', false, false, false, true},  {U'{', false, false, false, true},
      {U'é', false, false, false, false}, {U'\t', false, false, false, false},
      {0x7F, false, false, false, false}, {0xA0, false, false, false, false},
  };
  for (const auto& c : cases) {
    const KeyEvent ev = Rune(c.rune);
    EXPECT_EQ(KeyIsSpace(ev), c.space) << uint32_t{c.rune};
    EXPECT_EQ(KeyIsAlpha(ev), c.alpha) << uint32_t{c.rune};
    EXPECT_EQ(KeyIsNumeric(ev), c.numeric) << uint32_t{c.rune};
    EXPECT_EQ(KeyIsAlphaNumeric(ev), c.alpha || c.numeric) << uint32_t{c.rune};
    EXPECT_EQ(KeyIsSymbol(ev), c.symbol) << uint32_t{c.rune};
    EXPECT_EQ(KeyIsDisplayable(ev), c.space || c.alpha || c.numeric || c.symbol)
        << uint32_t{c.rune};
  }
}

TEST(KeyClassifierTest, DisplayableIsExactlyPrintableAscii) {
  int symbols = 0;
  // The range takes in control codes, DEL and accented Latin letters, none of which may count as
  // displayable.
  for (char32_t r = 0; r < 0x300; ++r) {
    const KeyEvent ev = Rune(r);
    EXPECT_EQ(KeyIsDisplayable(ev), r >= 32 && r <= 126) << uint32_t{r};
    if (KeyIsSymbol(ev)) ++symbols;
  }
  // The 95 printable ASCII characters less one space, 10 digits and 52 letters leave 32.
  EXPECT_EQ(symbols, 32);
}

TEST(KeyClassifierTest, OnlyTheRuneCounts) {
  // Special keys carry rune 0; modifiers are not looked at.
  EXPECT_FALSE(KeyIsDisplayable(KeyEvent(KeyUp, 0, ModNone)));
  EXPECT_FALSE(KeyIsDisplayable(KeyEvent(KeyEnter, 0, ModNone)));
  EXPECT_TRUE(KeyIsAlpha(Rune(U'x', ModAlt)));
  // The code says KeyUp, yet the rune 5 alone makes the event numeric.
  EXPECT_TRUE(KeyIsNumeric(KeyEvent(KeyUp, U'5', ModNone)));
}

TEST(IsKeyTest, ComparesKeyCodesOnly) {
  EXPECT_TRUE(IsKey(KeyEvent(KeyEnter, 0, ModNone), {KeyEnter}));
  EXPECT_TRUE(IsKey(KeyEvent(KeyDown, U'q', ModShift | ModAlt), {KeyUp, KeyDown}));
  EXPECT_FALSE(IsKey(KeyEvent(KeyLeft, 0, ModNone), {KeyUp, KeyDown}));
  // An empty list matches no key.
  EXPECT_FALSE(IsKey(KeyEvent(KeyLeft, 0, ModNone), {}));
  EXPECT_TRUE(IsKey(Rune(U'x'), {KeyRune}));
}

TEST(IsBSTest, BothBackspacesWhateverTheModifiers) {
  // The casts give the braced list a single element type, which the range loop needs to deduce it.
  for (int64_t mods : {int64_t{ModNone}, int64_t{ModCtrl}, int64_t{ModAlt}, ModShift | ModMeta}) {
    EXPECT_TRUE(IsBS(KeyEvent(KeyBackspace, 0, mods))) << mods;
    EXPECT_TRUE(IsBS(KeyEvent(KeyBackspace2, 0, mods))) << mods;
  }
  EXPECT_FALSE(IsBS(Rune(U'h')));
  EXPECT_FALSE(IsBS(KeyEvent(KeyDelete, 0, ModNone)));
}

TEST(RuneEqualsNCTest, SimpleLowerCaseMappings) {
  struct Case {
    char32_t a, b;
    bool equal;
  };
  // The simple mapping of İ is plain i, without the combining dot of the full mapping. The pairs [
  // { and @ ` differ by 32 just as ASCII letter cases do, so they catch a comparison that merely
  // ignores that bit.
  const Case cases[] = {
      {U'A', U'a', true},  {U'a', U'A', true},  {U'x', U'x', true},  {U'a', U'b', false},
      {U'1', U'1', true},  {U'1', U'2', false}, {U'É', U'é', true},  {U'Σ', U'σ', true},
      {U'Ж', U'ж', true},  {U'İ', U'i', true},  {U'é', U'e', false}, {U'[', U'{', false},
      {U'@', U'`', false}, {U'F', U'f', true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuneEqualsNC(c.a, c.b), c.equal) << uint32_t{c.a} << " " << uint32_t{c.b};
  }
}

}  // namespace
}  // namespace kelpo::toolkit

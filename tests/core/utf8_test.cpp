// CellWidth, the columns a terminal gives a character, ControlsReplaced and Latin1Repaired.
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace kelpo {
namespace {

// The rows sit on the borders between classes: combining marks, the joiner, the variation
// selectors and the direction override take no column; full-width letters and emoji take two, a
// skin tone on its own included; U+303F takes one although its CJK neighbours are wide.
TEST(CellWidthTest, WideMarksAndTheRest) {
  const struct {
    char32_t c;
    int width;
  } cases[] = {
      {U'a', 1},      {U'é', 1},      {U'─', 1},      {U'ש', 1},      {0x0301, 0},
      {0x20DD, 0},    {0x200D, 0},    {0xFE0F, 0},    {0x202E, 0},    {U'日', 2},
      {U'テ', 2},     {U'한', 2},     {0xFF21, 2},    {0x1F600, 2},   {0x1F44D, 2},
      {0x1F3FD, 2},   {0x20000, 2},   {0x303F, 1},    {0x10FFFF, 1},  {0xE0100, 0},
  };
  for (const auto& c : cases) {
    // The cast makes the stream print the code point as a hexadecimal number, since standard
    // streams do not print a char32_t as a character.
    EXPECT_EQ(CellWidth(c.c), c.width) << std::hex << static_cast<uint32_t>(c.c);
  }
}

TEST(ControlsReplacedTest, EveryControlCharacterBecomesAQuestionMark) {
  EXPECT_EQ(ControlsReplaced("plain é 日本 😀"), "plain é 日本 😀");
  // The literal is split after \x07 because a hex escape takes in all hex digits that follow, and
  // "c" is one. Just the ESC byte is replaced, so the rest of the colour sequence stays as plain
  // text; tab and newline are replaced too.
  EXPECT_EQ(ControlsReplaced("a\x1b[31mb\x07" "c\x7f\td\n"), "a?[31mb?c??d?");
  // A C1 control is two bytes in UTF-8 but becomes a single question mark. U+00A0 is the first
  // character after that range.
  EXPECT_EQ(ControlsReplaced("\xc2\x9b" "2J \xc2\x85 \xc2\xa0"), "?2J ? \xc2\xa0");  // C1; NBSP stays
  EXPECT_EQ(ControlsReplaced("\xc2"), "\xc2");  // a cut sequence is not a control
}

TEST(Latin1RepairedTest, OnlyBytesOutsideUtf8SequencesAreTakenAsLatin1) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain é 日本 😀 \xef\xbf\xbd", "plain é 日本 😀 \xef\xbf\xbd"},  // U+FFFD itself stays
      {"x\x85y", "x\xc2\x85y"},
      {"\xa0\xe9", "\xc2\xa0\xc3\xa9"},
      {"cut \xe6\x97", "cut \xc3\xa6\xc2\x97"},
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},  // an overlong form is no sequence
      {"", ""},
  };
  // Each stray byte becomes the two-byte form of the same code point: 0xE9 gives 0xC0 | (0xE9 >>
  // 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9. A sequence cut short, as in E6 97, is converted
  // byte by byte.
  for (const auto& c : cases) EXPECT_EQ(Latin1Repaired(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelpo

namespace kelpo {
namespace {

TEST(PrintableTextTest, QuotesOfOutsideTextKeepPrintableAsciiOnly) {
  struct Case {
    // A std::string rather than a C string, so that the row with a NUL inside keeps all its seven
    // bytes.
    std::string in;
    size_t max;
    std::string ascii;  // PrintableAscii
    std::string hex;    // HexEscaped
  };
  // Both functions work on bytes, so "é" gives two marks or two escapes. The limit applies to
  // PrintableAscii alone and counts the bytes kept, not the dots: "abcdef" at 3 becomes "abc...",
  // six characters long, while "abc" at 3 is not marked as cut.
  const Case cases[] = {
      {"did:plc:abc", 80, "did:plc:abc", "did:plc:abc"},
      {"a\x1b[31mb", 80, "a?[31mb", "a\\x1b[31mb"},
      {"\x7f\x80\xff", 80, "???", "\\x7f\\x80\\xff"},
      {"é", 80, "??", "\\xc3\\xa9"},
      {std::string("nul\0end", 7), 80, "nul?end", "nul\\x00end"},
      {"abcdef", 3, "abc...", "abcdef"},
      {"abc", 3, "abc", "abc"},
      {"", 80, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableAscii(c.in, c.max), c.ascii) << c.in;
    EXPECT_EQ(HexEscaped(c.in), c.hex) << c.in;
  }
}

}  // namespace
}  // namespace kelpo

// Text helpers: UTF-8 decoding of bad input, byte-counted centring and padding,
// the word wrapper and its line splitting, and Longest.
#include "toolkit/helpers/text_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpo::toolkit {
namespace {

// Covers the text helpers, mostly with tables of input and expected output. Two measures of length
// run through them: Center, PadR and Longest count bytes, while WrapText counts decoded
// characters, so é is 2 to the former and 1 to the latter. WrapStringToSlice is checked as the
// wrapped text split at its line feeds. This constant is the replacement character that DecodeUtf8
// yields for bad bytes.
constexpr char32_t kBad = 0xFFFD;

TEST(DecodeUtf8Test, ValidAndInvalidSequences) {
  struct Case {
    const char* name;
    std::string in;
    std::u32string out;
  };
  // In the bad sequences each rejected byte gives one kBad and decoding resumes at the next byte:
  // C3 C3 A9 gives one for the first C3, then é from C3 A9. Some literals are split because a
  // following A or b would be read as part of the hex escape.
  const Case cases[] = {
      {"ascii", "abc", U"abc"},
      {"multi-byte", "é€😀", U"é€😀"},
      {"empty", "", U""},
      {"lone continuation", "\x80", {kBad}},
      {"truncated three-byte", "\xE2\x82", {kBad, kBad}},
      {"truncated then ascii",
       "\xE2\x82"
       "A",
       {kBad, kBad, U'A'}},
      {"overlong slash", "\xC0\xAF", {kBad, kBad}},
      {"overlong three-byte", "\xE0\x80\xAF", {kBad, kBad, kBad}},
      {"surrogate", "\xED\xA0\x80", {kBad, kBad, kBad}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
      {"invalid lead byte",
       "a\xFF"
       "b",
       {U'a', kBad, U'b'}},
      {"lead followed by lead", "\xC3\xC3\xA9", {kBad, U'é'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.name;
  }
}

TEST(EncodeUtf8Test, RoundTripsAndReplacesNonCharacters) {
  // One character of each encoded length, one to four bytes, then the highest code point.
  const std::u32string text = U"aé€😀\U0010FFFF";
  EXPECT_EQ(DecodeUtf8(EncodeUtf8(text)), text);
  // Surrogates and values above U+10FFFF have no UTF-8 form, so U+FFFD is encoded in their place.
  EXPECT_EQ(EncodeUtf8(char32_t{0xD800}), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8(char32_t{0x110000}), "\xEF\xBF\xBD");
}

TEST(CenterTest, PadsOrCutsToExactlyTheWidthInBytes) {
  struct Case {
    std::string in;
    int64_t width;
    std::string out;
  };
  // Widening "ab" to 5 adds three spaces, two left and one right; cutting "abcdef" to 3 drops
  // three bytes, one in front and two behind. Cutting by bytes can leave half a character, as with
  // "aé" to 2, and a negative width acts as zero.
  const Case cases[] = {
      {"ab", 5, "  ab "},  // odd number added: the left side gets the extra space
      {"ab", 4, " ab "},
      {"a", 4, "  a "},
      {"", 3,
       "  "
       " "},
      {"abcdef", 3, "bcd"},  // odd number removed: the end loses the extra byte
      {"abcdefg", 3, "cde"},
      {"abcdef", 5, "abcde"},
      {"abc", 3, "abc"},
      {"abc", 0, ""},
      {"", 0, ""},
      {"é", 4, " é "},  // two bytes, so two spaces
      {"aé", 2, "a\xC3"},
      {"abc", -2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Center(c.in, c.width), c.out) << '"' << c.in << "\" to " << c.width;
  }
}

TEST(PadRTest, PadsShortTextsOnly) {
  struct Case {
    std::string in;
    int64_t width;
    std::string out;
  };
  // Unlike Center, PadR never cuts, so a width at or below the text's length changes nothing.
  const Case cases[] = {
      {"ab", 5, "ab   "}, {"abcdef", 3, "abcdef"}, {"abc", 3, "abc"}, {"", 2, "  "},
      {"é", 3, "é "},     {"ab", 0, "ab"},         {"ab", -4, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadR(c.in, c.width), c.out) << '"' << c.in << "\" to " << c.width;
  }
}

TEST(WrapTextTest, Cases) {
  struct Case {
    const char* name;
    std::string in;
    int64_t width;
    std::string out;
  };
  // A line breaks before the word that would pass the width, and the white space there is dropped.
  // Spaces before a line feed or the end stay or go as a whole: "aaa" and three spaces make 6,
  // past 4, so none is kept although one would fit. In the separator cases of width 3, "aa" and
  // "bb" can't share a line, so the break shows that the character counts as white space.
  const Case cases[] = {
      {"three words", "aaa bbb ccc", 7, "aaa bbb\nccc"},
      {"long word not split", "ab cdefghij", 4, "ab\ncdefghij"},
      {"long word first", "abcdef gh", 4, "abcdef\ngh"},
      {"word exactly the width", "abcd efgh", 4, "abcd\nefgh"},
      {"spaces past the width dropped at the end", "a  ", 1, "a"},
      {"spaces within the width kept at the end", "a  ", 3, "a  "},
      {"run of spaces at a break dropped", "aaa    bbb", 5, "aaa\nbbb"},
      {"leading spaces kept", "  aa", 10, "  aa"},
      {"fits on one line", "aaa bbb", 7, "aaa bbb"},
      {"line feed stays", "a\nb", 10, "a\nb"},
      {"line feeds in a row", "a\n\nb", 10, "a\n\nb"},
      {"spaces before a line feed within the width", "aa \nb", 4, "aa \nb"},
      {"spaces before a line feed past the width", "aaa   \nb", 4, "aaa\nb"},
      {"line feed resets the line", "aaa\nbb cc", 5, "aaa\nbb cc"},
      {"zero width inserts no breaks", "aaa bbb ccc", 0, "aaa bbb ccc"},
      {"negative width inserts no breaks", "a b", -3, "a b"},
      {"tab is white space", "aaa\tbbb", 5, "aaa\nbbb"},
      {"carriage return is white space", "aa\rbb", 3, "aa\nbb"},
      {"ideographic space", "aa\u3000bb", 3, "aa\nbb"},
      {"en quad", "aa\u2000bb", 3, "aa\nbb"},
      {"next line U+0085", "aa\u0085bb", 3, "aa\nbb"},
      {"line separator", "aa\u2028bb", 3, "aa\nbb"},
      {"no-break space binds", "aa\u00a0bb cc", 5, "aa\u00a0bb\ncc"},
      {"width counts characters", "ééé ééé", 7, "ééé ééé"},
      {"characters past the width", "ééé ééé", 6, "ééé\nééé"},
      {"invalid bytes become U+FFFD",
       "a\xFF"
       "b",
       10, "a\uFFFDb"},
      {"empty", "", 5, ""},
      {"only spaces within the width", "   ", 5, "   "},
      {"only spaces past the width", "   ", 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapText(c.in, c.width), c.out) << c.name;
  }
}

TEST(WrapStringToSliceTest, SplitsTheWrappedTextIntoLines) {
  struct Case {
    std::string in;
    int64_t width;
    std::vector<std::string> out;
  };
  // Empty text gives one empty line, not an empty list, and a line feed at the end leaves an empty
  // last line.
  const Case cases[] = {
      {"", 10, {""}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"a\n\nb", 10, {"a", "", "b"}},
      {"a\n", 10, {"a", ""}},
      {"ab cdefghij", 4, {"ab", "cdefghij"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrapStringToSlice(c.in, c.width), c.out) << c.in;
  }
}

TEST(LongestTest, GreatestByteLength) {
  EXPECT_EQ(Longest({}), 0);
  EXPECT_EQ(Longest({""}), 0);
  EXPECT_EQ(Longest({"ab", "é", "abc"}), 3);
  // Five characters, but é takes two bytes.
  EXPECT_EQ(Longest({"abécd"}), 6);
  EXPECT_EQ(Longest({"ab", "€€"}), 6);
}

}  // namespace
}  // namespace kelpo::toolkit

// Tests of the printf-style formatter: conversions, flags, and every kind of mismatch
// between a format and its arguments.
#include "toolkit/printf_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace kelpo::toolkit {
namespace {

TEST(FormatPrintf, ConversionsThatFitTheirArguments) {
  const std::string did = "did:plc:abc";
  EXPECT_EQ(FormatPrintf("Retrieved: %s (%s)", std::string("alice.test"), did),
            "Retrieved: alice.test (did:plc:abc)");
  EXPECT_EQ(FormatPrintf("idx: %d >= list length: %d", 3, size_t{2}), "idx: 3 >= list length: 2");
  EXPECT_EQ(FormatPrintf("%v %v %v %v", 7, "txt", true, 'c'), "7 txt true c");
  EXPECT_EQ(FormatPrintf("error loading repo from car: %w", Error("bad block")),
            "error loading repo from car: bad block");
  EXPECT_EQ(FormatPrintf("%s", Error("boom")), "boom");
  EXPECT_EQ(FormatPrintf("100%%"), "100%");
  EXPECT_EQ(FormatPrintf("%d%%", 50), "50%");
  EXPECT_EQ(FormatPrintf("no verbs at all"), "no verbs at all");
  EXPECT_EQ(FormatPrintf(""), "");
}

TEST(FormatPrintf, WidthPrecisionAndFlags) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {FormatPrintf("[%5d]", 42), "[   42]"},
      {FormatPrintf("[%-5d]", 42), "[42   ]"},
      {FormatPrintf("[%05d]", -42), "[-0042]"},
      {FormatPrintf("[%+d]", 5), "[+5]"},
      {FormatPrintf("[% d]", 5), "[ 5]"},
      {FormatPrintf("[%.3d]", 7), "[007]"},
      {FormatPrintf("[%x %X %#x %o %b]", 255, 255, 255, 8, 5), "[ff FF 0xff 10 101]"},
      {FormatPrintf("[%6s]", "ab"), "[    ab]"},
      {FormatPrintf("[%-6s]", "ab"), "[ab    ]"},
      {FormatPrintf("[%.2s]", "abcdef"), "[ab]"},
      {FormatPrintf("[%.2f]", 3.14159), "[3.14]"},
      {FormatPrintf("[%8.3f]", -1.5), "[  -1.500]"},
      {FormatPrintf("[%e]", 1500.0), "[1.500000e+03]"},
      {FormatPrintf("[%v]", 2.5), "[2.5]"},
      {FormatPrintf("[%c%c]", 'o', 107), "[ok]"},
      {FormatPrintf("[%q]", "a\"b\n"), "[\"a\\\"b\\n\"]"},
      {FormatPrintf("[%t]", false), "[false]"},
      {FormatPrintf("[%ld %lu %zu]", 1L, 2UL, size_t{3}), "[1 2 3]"},
      {FormatPrintf("[%d]", INT64_MIN), "[-9223372036854775808]"},
      {FormatPrintf("[%u]", UINT64_MAX), "[18446744073709551615]"},
      {FormatPrintf("[%3s]", "\xc3\xa9"), "[  \xc3\xa9]"},  // width counts characters
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatPrintf, MismatchesAreMarkedNotFatal) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      // Too few arguments.
      {FormatPrintf("a %s b"), "a %!s(MISSING) b"},
      {FormatPrintf("%s and %d", "x"), "x and %!d(MISSING)"},
      // Too many arguments.
      {FormatPrintf("plain", 1, "two"), "plain%!(EXTRA int=1, string=two)"},
      {FormatPrintf("%s", "a", 2.5), "a%!(EXTRA float=2.5)"},
      // Conversions that do not suit the argument.
      {FormatPrintf("%d", "abc"), "%!d(string=abc)"},
      {FormatPrintf("%s", 12), "%!s(int=12)"},
      {FormatPrintf("%f", 3), "%!f(int=3)"},
      {FormatPrintf("%d", true), "%!d(bool=true)"},
      {FormatPrintf("%w", 5), "%!w(int=5)"},
      // Unknown verbs consume their argument.
      {FormatPrintf("%k %s", 5, "next"), "%!k(int=5) next"},
      {FormatPrintf("%\xc3\xa9", 1), "%!\xc3\xa9(int=1)"},
      // A '%' with nothing after it, also after flags or a length modifier.
      {FormatPrintf("50%"), "50%!(NOVERB)"},
      {FormatPrintf("50%-5"), "50%!(NOVERB)"},
      {FormatPrintf("%l"), "%!(NOVERB)"},
      // %n never writes anywhere.
      {FormatPrintf("%n", 1), "%!n(int=1)"},
      // A field that would need a huge allocation is refused.
      {FormatPrintf("[%99999999999999999999d]", 1), "[%!(BADWIDTH)1]"},
      {FormatPrintf("[%.5000f]", 1.0), "[%!(BADPREC)1.000000]"},
      // Null pointers print as <nil>, never dereferenced.
      {FormatPrintf("%s", static_cast<const char*>(nullptr)), "%!s(<nil>)"},
      {FormatPrintf("%v", nullptr), "<nil>"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatPrintf, TextIsTakenAsItIsWithoutReinterpretation) {
  // An argument's own '%' signs are not conversions.
  EXPECT_EQ(FormatPrintf("%s", "100% %s %d %n"), "100% %s %d %n");
  // A char array without a terminating NUL is read only to its end.
  const char raw[3] = {'a', 'b', 'c'};
  EXPECT_EQ(FormatPrintf("%s|", raw), "abc|");
}

}  // namespace
}  // namespace kelpo::toolkit

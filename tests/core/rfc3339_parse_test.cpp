// ParseRfc3339: the moments timestamps name, offsets and fractions included, and the texts
// that are no timestamp.
#include <gtest/gtest.h>

#include <chrono>

#include "core/time_text.h"

namespace kelpo {
namespace {

using namespace std::chrono;

TEST(ParseRfc3339, ReadsUtcOffsetsAndFractions) {
  // The base day is a sys_days, so adding hours, minutes and fractions gives moments in UTC
  // whatever the local time zone is.
  const sys_days day = 2024y / November / 19;
  struct Case {
    const char* text;
    system_clock::time_point want;
  };
  // An offset is subtracted to reach UTC: 10:28:17+01:30 is 08:58:17, and midnight at -05:00 is
  // 05:00. Digits past microseconds are cut, not rounded: seven nines give 999999us, where
  // rounding would move the leap day's last second into 1 March.
  const Case cases[] = {
      {"2024-11-19T08:58:17Z", day + 8h + 58min + 17s},
      {"2024-11-19T08:58:17.205Z", day + 8h + 58min + 17s + 205ms},
      {"2024-11-19T08:58:17.205760Z", day + 8h + 58min + 17s + 205760us},
      {"2024-11-19t08:58:17z", day + 8h + 58min + 17s},
      {"2024-11-19T10:28:17+01:30", day + 8h + 58min + 17s},
      {"2024-11-19T00:00:00-05:00", day + 5h},
      {"2024-02-29T23:59:59.9999999Z", sys_days(2024y / February / 29) + 23h + 59min + 59s + 999999us},
  };
  for (const Case& c : cases) {
    auto got = ParseRfc3339(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseRfc3339, RefusesOtherTexts) {
  // Mostly near misses: no zone, a space for the T, 29 February outside a leap year, hour 24, a
  // point without digits, an offset without its colon, text after the end.
  for (const char* text : {"", "yesterday", "2024-11-19", "2024-11-19T08:58:17", "2024-11-19 08:58:17Z",
                           "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-11-19T24:00:00Z",
                           "2024-11-19T08:58:17.Z", "2024-11-19T08:58:17+0100", "2024-11-19T08:58:17Zx",
                           "2024-11-19T08:58:17+01:00:00", "2024-1-19T08:58:17Z"}) {
    EXPECT_FALSE(ParseRfc3339(text)) << text;
  }
}

}  // namespace
}  // namespace kelpo

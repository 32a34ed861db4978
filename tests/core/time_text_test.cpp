// Timestamps and ages as people read them.
#include "core/time_text.h"

#include <gtest/gtest.h>

#include "support/time_zone.h"

namespace kelpo {
namespace {

using namespace std::chrono;

TEST(TimeText, Rfc3339InUtcWithMicrosecondsOnlyWhenThereAreAny) {
  const sys_days day = year{2024} / 11 / 19;
  // 17205760us is 17 s and 205760 us, so the seconds and the fraction both come from this one
  // term.
  EXPECT_EQ(Rfc3339Utc(day + 8h + 58min + 17205760us), "2024-11-19T08:58:17.205760Z");
  EXPECT_EQ(Rfc3339Utc(day), "2024-11-19T00:00:00Z");
  // The fraction is padded to six digits: one microsecond prints as .000001.
  EXPECT_EQ(Rfc3339Utc(day + 23h + 59min + 59s + 1us), "2024-11-19T23:59:59.000001Z");
  EXPECT_EQ(Rfc3339Utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

TEST(TimeText, LocalTimeToTheMinuteInTheZoneSet) {
  const sys_days day = year{2024} / 5 / 1;
  const auto noon = day + 12h + 59s + 999ms;  // seconds are cut, not rounded
  {
    testing::ScopedTimeZone utc("UTC");
    EXPECT_EQ(LocalTimeToMinute(noon), "2024-05-01 12:00");
    EXPECT_EQ(LocalTimeToMinute(system_clock::time_point{}), "1970-01-01 00:00");
  }
  {
    // In a POSIX zone string the number is what must be added to local time to get UTC, so "JST-9"
    // lies nine hours ahead: 12:00 UTC becomes 21:00.
    testing::ScopedTimeZone tokyo("JST-9");
    EXPECT_EQ(LocalTimeToMinute(noon), "2024-05-01 21:00");
    EXPECT_EQ(LocalTimeToMinute(day + 15h + 30min), "2024-05-02 00:30");  // the next day there
  }
  {
    // The rule runs summer time from the second Sunday of March to the first Sunday of November,
    // so in May the zone is four hours behind UTC, not five: 12:00 becomes 08:00.
    testing::ScopedTimeZone newYork("EST5EDT,M3.2.0,M11.1.0");  // summer time in May
    EXPECT_EQ(LocalTimeToMinute(noon), "2024-05-01 08:00");
  }
}

TEST(TimeText, AgeInItsLargestWholeUnit) {
  const system_clock::time_point now = sys_days(year{2026} / 12 / 22) + 8h;
  const struct {
    system_clock::duration ago;
    const char* text;
  } cases[] = {
      {0s, "just now"},          {59s, "just now"},        {60s, "1 minute ago"},
      {119s, "1 minute ago"},    {45min, "45 minutes ago"}, {1h, "1 hour ago"},
      {47h, "1 day ago"},        {48h, "2 days ago"},       {24h * 29, "29 days ago"},
      {24h * 30, "1 month ago"}, {24h * 364, "12 months ago"}, {24h * 365 * 3, "3 years ago"},
  };
  // Whole units are cut, not rounded: 119 s is 1 minute and 47 h is 1 day. A month counts as 30
  // days, so 364 days give 364 / 30 = 12 months and are not yet a year.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RelativeAge(now - c.ago, now), c.text);
  }
  // One second ahead is already the future; there is no "just now" on that side.
  EXPECT_EQ(RelativeAge(now + 1s, now), "in the future");
}

}  // namespace
}  // namespace kelpo

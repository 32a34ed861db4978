// AppLog text form: local date, time with trimmed fraction, zone offset and name.
#include "data/app_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>

namespace kelpo {
namespace {

using namespace std::chrono;

// TZ belongs to the whole process, so the fixture puts back what it found; otherwise the last zone
// set here would leak into tests that run later.
class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    // Copied, because a later setenv may invalidate the pointer from getenv. An unset TZ is kept
    // apart from an empty one, since TearDown must unset it again.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library may keep using the zone it read earlier until tzset makes it read TZ again.
    tzset();
  }
  // 2024-01-02 08:05:03 UTC plus `frac`.
  static TimePoint At(nanoseconds frac) {
    // The cast drops what the clock cannot hold, so the 1ns case needs a clock that ticks in
    // nanoseconds.
    return TimePoint(duration_cast<Clock::duration>(sys_days{2024y / 1 / 2}.time_since_epoch() +
                                                    8h + 5min + 3s + frac));
  }
  std::optional<std::string> saved_;
};

TEST_F(AppLogTest, StringFormat) {
  // POSIX zone strings count hours west as positive, so "CET-1" lies one hour east of UTC and
  // 08:05:03 reads 09:05:03 +0100.
  Zone("CET-1");
  struct Case {
    nanoseconds frac;
    const char* want;
  };
  const Case cases[] = {
      {500ms, "2024-01-02 09:05:03.5 +0100 CET: hello"},
      {0ns, "2024-01-02 09:05:03 +0100 CET: hello"},
      {123456789ns, "2024-01-02 09:05:03.123456789 +0100 CET: hello"},
      {1ns, "2024-01-02 09:05:03.000000001 +0100 CET: hello"},
      {120ms, "2024-01-02 09:05:03.12 +0100 CET: hello"},
  };
  for (const auto& c : cases) {
    // The entry carries an error, and the exact comparison shows that its text stays out of the
    // line.
    AppLog entry{At(c.frac), "hello", Error("not shown")};
    EXPECT_EQ(entry.String(), c.want);
  }
}

TEST_F(AppLogTest, ZonesWestAndHalfHours) {
  Zone("UTC0");
  EXPECT_EQ((AppLog{At(0ns), "m", std::nullopt}).String(), "2024-01-02 08:05:03 +0000 UTC: m");
  Zone("EST5");
  EXPECT_EQ((AppLog{At(0ns), "m", std::nullopt}).String(), "2024-01-02 03:05:03 -0500 EST: m");
  // Five and a half hours east: 08:05 becomes 13:35. The empty message leaves the colon and the
  // space after it in place.
  Zone("IST-5:30");
  EXPECT_EQ((AppLog{At(0ns), "", std::nullopt}).String(), "2024-01-02 13:35:03 +0530 IST: ");
}

}  // namespace
}  // namespace kelpo

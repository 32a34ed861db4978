// The follow's live state in words: each phase, the time of the rev's commit in the local
// zone (shorter on the same day), the seconds left before a new try, and the forms that
// give way when the frame is narrow.
#include "app/follow_status.h"

#include <gtest/gtest.h>

#include "atproto/identity/syntax.h"
#include "support/time_zone.h"

namespace kelpo {
namespace {

using namespace std::chrono;
using Phase = FollowState::Phase;

TEST(FollowStatusText, EachPhaseInItsLongestFormThatFits) {
  testing::ScopedTimeZone utc("UTC");
  const sys_days day = year{2024} / 11 / 19;
  // A rev made at 08:44:59 UTC that day.
  const std::string rev =
      atproto::TID::FromParts(
          static_cast<uint64_t>(
              duration_cast<microseconds>((day + 8h + 44min + 59s).time_since_epoch()).count()),
          5)
          .String();
  const system_clock::time_point sameDay = day + 20h;
  const system_clock::time_point nextDay = day + 24h + 1h;
  const steady_clock::time_point now = steady_clock::now();
  FollowState live{Phase::Live, {}, false};
  FollowState reconnect{Phase::Waiting, now + 7300ms, false};
  FollowState redownload{Phase::Waiting, now + 2s, true};
  FollowState overdue{Phase::Waiting, now - 1s, false};
  const struct {
    const char* name;
    FollowState state;
    std::string rev;
    system_clock::time_point wall;
    int64_t room;
    std::string text;
  } cases[] = {
      {"live, today", live, rev, sameDay, 80, "live · rev " + rev + " · 08:44"},
      {"live, another day", live, rev, nextDay, 80, "live · rev " + rev + " · 2024-11-19 08:44"},
      {"the time gives way", live, rev, nextDay, 42, "live · rev " + rev},
      {"exactly the time's room", live, rev, nextDay, 43,
       "live · rev " + rev + " · 2024-11-19 08:44"},
      {"then the rev", live, rev, sameDay, 23, "live"},
      {"nothing fits", live, rev, sameDay, 3, ""},
      {"a rev that is no TID", live, "not-a-tid", sameDay, 80, "live · rev not-a-tid"},
      {"no rev yet", live, "", sameDay, 80, "live"},
      {"reconnecting, seconds rounded up", reconnect, rev, sameDay, 80, "reconnecting in 8 s"},
      {"downloading again", redownload, rev, sameDay, 80, "downloading again in 2 s"},
      {"the seconds give way", reconnect, rev, sameDay, 18, "reconnecting"},
      {"the pause is over", overdue, rev, sameDay, 80, "reconnecting"},
      {"connecting", FollowState{Phase::Connecting, {}, false}, rev, sameDay, 80, "connecting"},
      {"downloading", FollowState{Phase::Downloading, {}, false}, rev, sameDay, 80, "downloading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FollowStatusText(c.state, c.rev, now, c.wall, c.room), c.text);
  }
}

TEST(FollowStatusText, TheCommitTimeIsInTheLocalZone) {
  const sys_days day = year{2024} / 11 / 19;
  const std::string rev =
      atproto::TID::FromParts(
          static_cast<uint64_t>(
              duration_cast<microseconds>((day + 23h + 30min).time_since_epoch()).count()),
          0)
          .String();
  const FollowState live{Phase::Live, {}, false};
  testing::ScopedTimeZone tokyo("JST-9");  // 08:30 on the 20th there
  EXPECT_EQ(FollowStatusText(live, rev, steady_clock::now(), day + 24h + 2h, 80),
            "live · rev " + rev + " · 08:30");
  EXPECT_EQ(FollowStatusText(live, rev, steady_clock::now(), day + 12h, 80),
            "live · rev " + rev + " · 2024-11-20 08:30");
}

}  // namespace
}  // namespace kelpo

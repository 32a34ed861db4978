// AppLog text form.
#include "data/app_log.h"

#include <fmt/format.h>
#include <time.h>

namespace kelpo {

// Writes a moment as local time with its zone, for AppLog::String to put before the message.
std::string FormatLogTime(TimePoint t) {
  using namespace std::chrono;
  // Floor keeps the fraction non-negative for moments before 1970.
  auto secs = floor<seconds>(t);
  int64_t nanos = duration_cast<nanoseconds>(t - secs).count();
  time_t tt = static_cast<time_t>(secs.time_since_epoch().count());
  struct tm lt {};
  localtime_r(&tt, &lt);

  std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", lt.tm_year + 1900,
                                lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
  if (nanos > 0) {
    // Padded to nine digits before trimming: 50000000 ns is "050000000", then "05".
    std::string frac = fmt::format("{:09d}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  // Seconds east of UTC: -12600 prints as -0330. The sign is taken off first, so the divisions
  // work on a positive number.
  long off = lt.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  out += fmt::format(" {}{:02d}{:02d} {}", sign, off / 3600, (off % 3600) / 60,
                     lt.tm_zone ? lt.tm_zone : "");
  return out;
}

std::string AppLog::String() const { return FormatLogTime(tm) + ": " + log; }

}  // namespace kelpo

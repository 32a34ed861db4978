// RFC 3339 timestamps and coarse ages.
#include "core/time_text.h"

#include <time.h>

#include <cstdio>

namespace kelpo {

std::string Rfc3339Utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(when);
  // Rounding down rather than towards zero keeps the time of day non-negative for moments before
  // 1970.
  const auto day = floor<days>(micros);
  const year_month_day date(day);
  const hh_mm_ss<microseconds> time(micros - day);
  char out[40];
  const long fraction = static_cast<long>(time.subseconds().count());
  int n = std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02ld:%02ld:%02ld", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()),
                        static_cast<long>(time.hours().count()),
                        static_cast<long>(time.minutes().count()),
                        static_cast<long>(time.seconds().count()));
  // Six padded digits keep the place value: 5000 microseconds is written ".005000". A whole second
  // gets no fraction.
  if (fraction != 0) n += std::snprintf(out + n, sizeof out - n, ".%06ld", fraction);
  std::snprintf(out + n, sizeof out - n, "Z");
  return out;
}

namespace {

// The number written by `count` digits at `text[at]`, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  // A field that would run past the end counts as unreadable, so callers may ask for any position
  // without checking the length first.
  if (at + count > text.size()) return -1;
  int n = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseRfc3339(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  // The order matters: a readable seconds field proves that the text has at least 19 characters,
  // so the separators can then be indexed.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Second 60 is let through for leap seconds and carries over in the sum below: 23:59:60 becomes
  // 00:00:00 of the next day.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  size_t at = 19;
  int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t first = at;
    // The first digit is worth 100000 microseconds, so ".5" gives 500000. After six digits the
    // scale is 0, and further digits are accepted but add nothing.
    int64_t scale = 100000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      micros += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  // A zone is required; a timestamp without one names no definite moment.
  if (at >= text.size()) return std::nullopt;
  int offsetMinutes = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    // Readable offset minutes prove that `at + 3` lies inside the text, so the colon is tested
    // after them.
    if (oh < 0 || om < 0 || text[at + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Anything after the zone makes the whole text invalid.
  if (at != text.size()) return std::nullopt;
  const auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
  // The offset is how far local time is ahead of UTC, so it is subtracted: 10:00+01:00 has offset
  // 60 and gives 09:00 UTC.
  return time_point_cast<system_clock::duration>(local - minutes(offsetMinutes));
}

std::string LocalTimeToMinute(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto whole = floor<std::chrono::seconds>(when).time_since_epoch();
  const time_t seconds = static_cast<time_t>(whole.count());
  struct tm local {};
  // A moment the local calendar cannot express gives an empty string.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min);
  return out;
}

std::string RelativeAge(std::chrono::system_clock::time_point then,
                        std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  if (then > now) return "in the future";
  const auto age = duration_cast<seconds>(now - then).count();
  struct Unit {
    long long seconds;
    const char* name;
  };
  // Largest first, so the first unit that fits is the one used. Years count as 365 days and months
  // as 30: 45 days reads "1 month ago", 360 days "12 months ago".
  static constexpr Unit kUnits[] = {{365LL * 86400, "year"}, {30LL * 86400, "month"},
                                    {86400, "day"},          {3600, "hour"},
                                    {60, "minute"}};
  for (const Unit& u : kUnits) {
    if (age >= u.seconds) {
      const long long n = age / u.seconds;
      return std::to_string(n) + " " + u.name + (n == 1 ? "" : "s") + " ago";
    }
  }
  return "just now";
}

std::string DescribeAge(std::chrono::system_clock::duration age) {
  using namespace std::chrono;
  const auto s = duration_cast<seconds>(age).count();
  auto unit = [](long long n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
  };
  // A negative age is raised to 0 and reads "0 seconds". Divisions drop the remainder, so 5400
  // seconds reads "1 hour".
  if (s < 60) return unit(std::max<long long>(s, 0), "second");
  if (s < 3600) return unit(s / 60, "minute");
  if (s < 86400) return unit(s / 3600, "hour");
  return unit(s / 86400, "day");
}

}  // namespace kelpo

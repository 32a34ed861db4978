// RFC 3339 timestamps and coarse ages.
#include "core/time_text.h"

#include <time.h>

#include <cstdio>

namespace kelpo {

std::string Rfc3339Utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto micros = time_point_cast<microseconds>(when);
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
  if (fraction != 0) n += std::snprintf(out + n, sizeof out - n, ".%06ld", fraction);
  std::snprintf(out + n, sizeof out - n, "Z");
  return out;
}

std::string LocalTimeToMinute(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto whole = floor<std::chrono::seconds>(when).time_since_epoch();
  const time_t seconds = static_cast<time_t>(whole.count());
  struct tm local {};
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
  if (s < 60) return unit(std::max<long long>(s, 0), "second");
  if (s < 3600) return unit(s / 60, "minute");
  if (s < 86400) return unit(s / 3600, "hour");
  return unit(s / 86400, "day");
}

}  // namespace kelpo

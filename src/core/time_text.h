// Moments written for people and for scripts: a UTC timestamp in RFC 3339 form, a local date
// and time to the minute, and a coarse age such as "2 days ago".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelpo {

// "2024-11-21T09:00:00Z", with the fraction of a second in microseconds when there is one
// ("2024-11-19T08:58:17.205760Z").
std::string Rfc3339Utc(std::chrono::system_clock::time_point when);

// The moment an RFC 3339 timestamp names ("2024-11-21T09:00:00Z", "2024-11-21T10:00:00.5+01:00";
// "t" and "z" in either case); nothing for any other text or an impossible date or time.
std::optional<std::chrono::system_clock::time_point> ParseRfc3339(std::string_view text);

// The moment in the local time zone to the minute: "2024-05-01 12:00".
std::string LocalTimeToMinute(std::chrono::system_clock::time_point when);

// How long before `now` `then` was, in its largest whole unit: "just now" (under a minute),
// "1 minute ago", "5 hours ago", "2 days ago", "3 months ago", "1 year ago"; a moment after
// `now` reads "in the future".
std::string RelativeAge(std::chrono::system_clock::time_point then,
                        std::chrono::system_clock::time_point now);

// How long `age` is in its largest whole unit, up to days: "1 second", "3 minutes",
// "2 hours", "5 days".
// "3 minutes", "2 hours", "5 days" ...
std::string DescribeAge(std::chrono::system_clock::duration age);

}  // namespace kelpo

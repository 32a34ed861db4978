// AppLog: a timestamped log record with a one-line text form.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "platform/terminal/events.h"

namespace kelpo {

struct AppLog {
  TimePoint tm;
  std::string log;
  std::optional<Error> err;  // not shown by String

  // "<time>: <message>", the time in local time as
  // "2024-01-02 09:05:03.5 +0100 CET" (fraction without trailing zeros, no point when whole).
  std::string String() const;
};

// The time form used by AppLog::String.
std::string FormatLogTime(TimePoint t);

}  // namespace kelpo

// AccountStats: the figures of one repository for charts and scripts. How many records each
// collection holds, and when the records were made: per day, week and month, by hour of the
// day and by day of the week, for the whole account and for each collection.
//
// A record's time is its key's when the key is a TID (no record is read for it); a record with
// another key (a profile's "self") is read for its top-level `createdAt`. A record with
// neither, or a time outside the years 1970 to 2099, counts as without a time. Days, weeks,
// hours and weekdays are those of the local time zone (TZ), as the collection view shows a
// TID key's time. Weeks start on Monday.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/models/repo_snapshot.h"

namespace kelpo {

class ThreadPool;

enum class StatsPeriod { Day, Week, Month };

// The activity of a set of records.
struct ActivityCounts {
  // Records per local day, as (days since 1970-01-01, records), days rising, days without a
  // record left out.
  std::vector<std::pair<int64_t, uint64_t>> days;
  std::array<uint64_t, 24> hours{};    // by hour of the day, 0 to 23
  std::array<uint64_t, 7> weekdays{};  // by day of the week, Monday first
  uint64_t timed = 0;                  // records with a time
  uint64_t untimed = 0;                // records without one
  uint64_t fromCreatedAt = 0;          // of the timed ones, those timed by `createdAt`
};

struct CollectionStats {
  std::string collection;  // NSID text
  uint64_t records = 0;
  ActivityCounts activity;
};

struct AccountStats {
  std::string did;
  uint64_t records = 0;
  // Most records first; equal counts in name order.
  std::vector<CollectionStats> collections;
  ActivityCounts all;  // every collection's together
};

// One period of a series: the day it starts on (days since 1970-01-01: the day itself, the
// Monday of its week, the first of its month) and the records made in it.
struct PeriodCount {
  int64_t start = 0;
  uint64_t records = 0;
};

// The figures of `snapshot` (its collections and record keys as loaded, the live records
// included), the work split over `pool` when given. Error: "cancelled" when `cancelled`
// answers true between steps.
Result<AccountStats> ComputeAccountStats(const RepoSnapshot& snapshot, ThreadPool* pool = nullptr,
                                         const std::function<bool()>& cancelled = {});

// Every period from the first record's to the last one's, empty ones included (none without
// a timed record).
std::vector<PeriodCount> ActivitySeries(const ActivityCounts& activity, StatsPeriod period);

// The label of a period starting on `startDay`: "2024-05-01" for a day or a week (its
// Monday), "2024-05" for a month.
std::string PeriodLabel(int64_t startDay, StatsPeriod period);
// "day", "week", "month".
std::string_view PeriodName(StatsPeriod period);
// "Mon" ... "Sun", Monday at 0.
std::string_view WeekdayName(size_t weekday);

// The record's time from its `createdAt` member (the DAG-CBOR block of a record), when it
// has one that is an RFC 3339 timestamp.
std::optional<std::chrono::system_clock::time_point> CreatedAtOfRecord(
    std::span<const uint8_t> block);

}  // namespace kelpo

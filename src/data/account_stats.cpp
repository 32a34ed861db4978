// AccountStats: counting a repository's records by collection and by time.
#include "data/account_stats.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/json_text.h"
#include "atproto/identity/syntax.h"
#include "core/thread_pool.h"
#include "core/time_text.h"

namespace kelpo {

namespace {

// Times are counted per quarter of an hour in UTC first: every time zone's offset is a whole
// number of quarters, so each quarter falls in one local hour, and the local calendar is
// asked once per distinct quarter, not once per record.
constexpr int64_t kQuarter = 900;
// Times outside these bounds, the end excluded, are treated as no time at all, so a nonsensical
// date cannot stretch the day range.
constexpr int64_t kFirstSecond = 0;               // 1970-01-01T00:00:00Z
constexpr int64_t kEndSecond = 4102444800;        // 2100-01-01T00:00:00Z
// Keys per chunk; the same number turns a chunk's first index into its place in the result vector.
constexpr size_t kGrain = 4096;

// The counts of one chunk, filled by one thread and merged afterwards. A quarter may appear in
// several runs when keys are not in time order; the merge adds them up.
struct ChunkTally {
  std::vector<std::pair<int64_t, uint64_t>> quarters;  // runs of equal quarters, in key order
  uint64_t untimed = 0;
  uint64_t fromCreatedAt = 0;
};

// Where a quarter falls in the local calendar.
struct LocalSlot {
  int64_t day = 0;
  uint8_t hour = 0;
  uint8_t weekday = 0;  // Monday 0
};

LocalSlot LocalSlotOf(int64_t quarter) {
  const time_t seconds = static_cast<time_t>(quarter * kQuarter);
  struct tm local {};
  LocalSlot slot;
  // Without a local calendar date the slot falls back to the UTC day, with hour and weekday left
  // at 0.
  if (localtime_r(&seconds, &local) == nullptr) {
    slot.day = quarter * kQuarter / 86400;
    return slot;
  }
  using namespace std::chrono;
  const year_month_day date{year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                            day(static_cast<unsigned>(local.tm_mday))};
  // Days since 1970-01-01 of the local date, so a record shortly after local midnight counts for
  // the new day even if UTC is still on the old one.
  slot.day = sys_days(date).time_since_epoch().count();
  slot.hour = static_cast<uint8_t>(local.tm_hour);
  // tm_wday starts at Sunday 0; the shift makes Monday (1 + 6) % 7 = 0 and Sunday 6.
  slot.weekday = static_cast<uint8_t>((local.tm_wday + 6) % 7);
  return slot;
}

std::optional<int64_t> SecondsOf(std::chrono::system_clock::time_point when) {
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  if (s < kFirstSecond || s >= kEndSecond) return std::nullopt;
  return s;
}

// The record's time: its TID key's, else its `createdAt`.
std::optional<int64_t> RecordSecond(const RepoSnapshot& snapshot, std::string_view collection,
                                    const std::string& rkey, bool& fromCreatedAt) {
  fromCreatedAt = false;
  // A TID key settles the matter: if its time is out of bounds the record is untimed, and
  // `createdAt` is not consulted.
  if (auto tid = atproto::ParseTID(rkey)) return SecondsOf(tid->Time());
  std::string path;
  path.reserve(collection.size() + 1 + rkey.size());
  path.append(collection).append("/").append(rkey);
  std::optional<std::chrono::system_clock::time_point> created;
  // Stored bytes are scanned for the one field, which avoids decoding the whole record.
  if (auto bytes = snapshot.StoredRecordBytes(path)) {
    created = CreatedAtOfRecord(*bytes);
  } else if (auto json = snapshot.RecordJson(path)) {
    // A record a live commit wrote is held as its JSON text.
    if (auto value = atproto::ParseJson(*json); value && value->is_object()) {
      auto it = value->find("createdAt");
      if (it != value->end() && it->is_string()) created = ParseRfc3339(it->get_ref<const std::string&>());
    }
  }
  if (!created) return std::nullopt;
  auto s = SecondsOf(*created);
  // Set just when the time is usable, so an out-of-bounds `createdAt` counts as untimed and not as
  // taken from the field.
  fromCreatedAt = s.has_value();
  return s;
}

ChunkTally TallyKeys(const RepoSnapshot& snapshot, std::string_view collection, const RecordKeys& keys,
                     size_t begin, size_t end) {
  ChunkTally tally;
  auto it = keys.begin() + static_cast<std::ptrdiff_t>(begin);
  for (size_t i = begin; i < end; ++i, ++it) {
    bool fromCreatedAt = false;
    auto second = RecordSecond(snapshot, collection, *it, fromCreatedAt);
    if (!second) {
      ++tally.untimed;
      continue;
    }
    if (fromCreatedAt) ++tally.fromCreatedAt;
    // Seconds are never negative here, so the division rounds down: second 1000 falls in quarter
    // 1.
    const int64_t quarter = *second / kQuarter;
    // TID keys rise with their time, so runs are long.
    if (!tally.quarters.empty() && tally.quarters.back().first == quarter) {
      ++tally.quarters.back().second;
    } else {
      tally.quarters.emplace_back(quarter, 1);
    }
  }
  return tally;
}

// Fills `activity` from its quarters' counts.
void FillActivity(const std::unordered_map<int64_t, uint64_t>& quarters,
                  std::unordered_map<int64_t, LocalSlot>& slots, ActivityCounts& activity) {
  std::map<int64_t, uint64_t> days;
  // `slots` is shared between calls, so a quarter met in one collection is not converted again for
  // the next. Counts are added to `activity`, which must therefore start at zero; the untimed
  // count is left to the caller.
  for (const auto& [quarter, count] : quarters) {
    auto found = slots.find(quarter);
    if (found == slots.end()) found = slots.emplace(quarter, LocalSlotOf(quarter)).first;
    const LocalSlot& slot = found->second;
    days[slot.day] += count;
    activity.hours[slot.hour] += count;
    activity.weekdays[slot.weekday] += count;
    activity.timed += count;
  }
  // The map yields days in ascending order, which ActivitySeries depends on.
  activity.days.assign(days.begin(), days.end());
}

// The day a period containing `day` starts on.
int64_t PeriodStart(int64_t day, StatsPeriod period) {
  using namespace std::chrono;
  switch (period) {
    case StatsPeriod::Day:
      return day;
    case StatsPeriod::Week: {
      // 1970-01-01 was a Thursday: Monday is three days before it.
      const int64_t sinceMonday = ((day + 3) % 7 + 7) % 7;
      // Day 0 gives 3 and so starts at day -3. The second modulo keeps earlier days right: day -4,
      // a Sunday, gives 6 and starts at -10.
      return day - sinceMonday;
    }
    case StatsPeriod::Month: {
      const year_month_day date{sys_days(days(day))};
      return sys_days(date.year() / date.month() / 1).time_since_epoch().count();
    }
  }
  return day;
}

int64_t NextPeriod(int64_t start, StatsPeriod period) {
  using namespace std::chrono;
  switch (period) {
    case StatsPeriod::Day:
      return start + 1;
    case StatsPeriod::Week:
      return start + 7;
    case StatsPeriod::Month: {
      const year_month_day date{sys_days(days(start))};
      // `start` is the first of a month, so adding a month gives a date that exists; from the 31st
      // it might not.
      return sys_days(date + months(1)).time_since_epoch().count();
    }
  }
  return start + 1;
}

}  // namespace

// Walks the map's entries in order, reading each key and skipping its value, until the field turns
// up. Malformed input, a value that is not text or an unparsable time gives nothing.
std::optional<std::chrono::system_clock::time_point> CreatedAtOfRecord(std::span<const uint8_t> block) {
  atproto::CborReader reader(block);
  auto entries = reader.ReadMapHeader();
  if (!entries) return std::nullopt;
  for (uint64_t i = 0; i < *entries; ++i) {
    auto key = reader.ReadText();
    if (!key) return std::nullopt;
    if (*key == "createdAt") {
      auto value = reader.ReadText();
      if (!value) return std::nullopt;
      return ParseRfc3339(*value);
    }
    // Canonical order puts shorter keys first: past nine bytes, it is not there.
    if (key->size() > 9) return std::nullopt;
    // Moves past the value so that the next read lands on a key.
    if (!reader.Skip(atproto::kMaxCborNesting)) return std::nullopt;
  }
  return std::nullopt;
}

// For each collection, chunks of keys are tallied in parallel, merged by quarter and only then
// placed in the local calendar. That last step and the merge run on the calling thread, so the
// maps need no lock.
Result<AccountStats> ComputeAccountStats(const RepoSnapshot& snapshot, ThreadPool* pool,
                                         const std::function<bool()>& cancelled) {
  AccountStats stats;
  stats.did = snapshot.AccountDid().String();
  std::unordered_map<int64_t, LocalSlot> slots;
  std::unordered_map<int64_t, uint64_t> allQuarters;
  for (const atproto::NSID& nsid : snapshot.Collections()) {
    // Asked between collections; one that has begun is counted to its end.
    if (cancelled && cancelled()) return Fail("cancelled");
    const std::string& collection = nsid.String();
    const RecordKeys& keys = snapshot.GetRecordIdsFor(collection);
    if (keys.empty()) continue;
    const size_t n = keys.size();
    // Rounded up so that a partial last chunk has a slot: 5000 keys need 2.
    std::vector<ChunkTally> chunks((n + kGrain - 1) / kGrain);
    auto work = [&](size_t b, size_t e) {
      // Each chunk writes its own element, such as index 2 for b = 8192, and the vector does not
      // grow meanwhile, so threads do not collide.
      chunks[b / kGrain] = TallyKeys(snapshot, collection, keys, b, e);
    };
    if (pool != nullptr) {
      pool->ParallelFor(n, kGrain, work);
    } else {
      // Without a pool the same chunks run one after another, with the same result.
      for (size_t b = 0; b < n; b += kGrain) work(b, std::min(n, b + kGrain));
    }
    CollectionStats c;
    c.collection = collection;
    c.records = n;
    std::unordered_map<int64_t, uint64_t> quarters;
    for (const ChunkTally& chunk : chunks) {
      c.activity.untimed += chunk.untimed;
      c.activity.fromCreatedAt += chunk.fromCreatedAt;
      for (const auto& [quarter, count] : chunk.quarters) {
        quarters[quarter] += count;
        allQuarters[quarter] += count;
      }
    }
    FillActivity(quarters, slots, c.activity);
    stats.records += n;
    stats.all.untimed += c.activity.untimed;
    stats.all.fromCreatedAt += c.activity.fromCreatedAt;
    stats.collections.push_back(std::move(c));
  }
  // The collections have already put these quarters into `slots`, so the totals need no further
  // calendar conversions.
  FillActivity(allQuarters, slots, stats.all);
  std::sort(stats.collections.begin(), stats.collections.end(),
            [](const CollectionStats& a, const CollectionStats& b) {
              // Largest first; equal counts are ordered by name, which makes the output
              // repeatable.
              return a.records != b.records ? a.records > b.records : a.collection < b.collection;
            });
  return stats;
}

// Gives one entry per period from the first active day to the last, including periods with no
// records. By week, activity on days 5 and 20 gives periods starting at 4, 11 and 18, the middle
// one with 0.
std::vector<PeriodCount> ActivitySeries(const ActivityCounts& activity, StatsPeriod period) {
  std::vector<PeriodCount> out;
  if (activity.days.empty()) return out;
  const int64_t last = PeriodStart(activity.days.back().first, period);
  size_t next = 0;
  for (int64_t start = PeriodStart(activity.days.front().first, period); start <= last;
       start = NextPeriod(start, period)) {
    PeriodCount p{start, 0};
    const int64_t end = NextPeriod(start, period);
    // `next` is carried from period to period, so each day is added once; this needs `days` in
    // ascending order.
    while (next < activity.days.size() && activity.days[next].first < end) {
      p.records += activity.days[next].second;
      ++next;
    }
    out.push_back(p);
  }
  return out;
}

std::string PeriodLabel(int64_t startDay, StatsPeriod period) {
  using namespace std::chrono;
  const year_month_day date{sys_days(days(startDay))};
  char out[32];
  // A month is labelled without a day; a week carries the date of its Monday, so it looks like a
  // day's label.
  if (period == StatsPeriod::Month) {
    std::snprintf(out, sizeof out, "%04d-%02u", int(date.year()), unsigned(date.month()));
  } else {
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
  }
  return out;
}

std::string_view PeriodName(StatsPeriod period) {
  switch (period) {
    case StatsPeriod::Day:
      return "day";
    case StatsPeriod::Week:
      return "week";
    case StatsPeriod::Month:
      return "month";
  }
  return "day";
}

std::string_view WeekdayName(size_t weekday) {
  static constexpr std::string_view kNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // An index past Sunday gives "?" instead of reading beyond the table.
  return weekday < 7 ? kNames[weekday] : "?";
}

}  // namespace kelpo

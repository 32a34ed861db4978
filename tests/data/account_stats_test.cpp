// AccountStats over a small repository with known times: the records per collection, the
// days, weeks, months, hours and weekdays in the local time zone (one a whole number of hours
// from UTC and one half an hour off), times from TID keys and from createdAt, and records
// without a time.
#include "data/account_stats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "atproto/identity/syntax.h"
#include "core/thread_pool.h"
#include "core/time_text.h"
#include "support/live_repo.h"
#include "support/time_zone.h"

namespace kelpo {
namespace {

using namespace std::chrono;
using testing::json;
using testing::LiveRepo;

constexpr const char* kDid = "did:plc:statsfixture22222222222222";

int64_t Micros(sys_seconds t) { return duration_cast<microseconds>(t.time_since_epoch()).count(); }
// Makes a record key that carries its own time in microseconds. Different clock ids give different
// keys for the same moment, which lets the fixture hold three likes at 05:00.
std::string TidAt(sys_seconds t, uint32_t clock = 0) {
  return atproto::TID::FromParts(static_cast<uint64_t>(Micros(t)), clock).String();
}
// Days since 1970-01-01, the form in which the expected `days` lists name a day.
int64_t Day(sys_days d) { return d.time_since_epoch().count(); }

// Being a Monday, it makes weekday slot 0 and the first week's label easy to check: Day(kJan1) + n
// falls n days after a Monday.
const sys_days kJan1 = 2024y / January / 1;  // a Monday

// Builds ten records in a repository, writes them to a CAR file and loads that as a snapshot. If
// loading fails, `snapshot` stays null, so each test asserts it before use. The constructor itself
// uses EXPECT because GoogleTest's ASSERT macros return from the function and cannot be used in a
// constructor.
struct Fixture {
  LiveRepo repo{kDid};
  std::filesystem::path file;
  RepoSnapshot::Ptr snapshot;

  Fixture() {
    const json post = LiveRepo::Post("hello");
    // The createdAt of 2030 disagrees with the likes' keys on purpose: if it were preferred to the
    // key's time, the counts would show days in 2030.
    const json like = {{"$type", "app.bsky.feed.like"}, {"createdAt", "2030-01-01T00:00:00Z"}};
    (void)repo.Commit({
        // Posts: two on Monday 1 January at 10:15 and 10:40 UTC, one on Tuesday 9 January at
        // 23:59, one on Saturday 3 February at 00:00.
        {"app.bsky.feed.post/" + TidAt(kJan1 + 10h + 15min), post},
        {"app.bsky.feed.post/" + TidAt(kJan1 + 10h + 40min), post},
        {"app.bsky.feed.post/" + TidAt(sys_days(2024y / January / 9) + 23h + 59min), post},
        {"app.bsky.feed.post/" + TidAt(sys_days(2024y / February / 3)), post},
        // Likes on Tuesday 2 January at 05:00 (two clock ids): the key's time, not createdAt.
        {"app.bsky.feed.like/" + TidAt(sys_days(2024y / January / 2) + 5h, 1), like},
        {"app.bsky.feed.like/" + TidAt(sys_days(2024y / January / 2) + 5h, 2), like},
        {"app.bsky.feed.like/" + TidAt(sys_days(2024y / January / 2) + 5h, 3), like},
        // A profile timed by its createdAt: Friday 5 January at 12:00 UTC.
        {"app.bsky.actor.profile/self",
         json{{"$type", "app.bsky.actor.profile"}, {"createdAt", "2024-01-05T13:00:00.000+01:00"}}},
        // Without a time: none given, one that is no timestamp.
        {"com.example.thing/none", json{{"$type", "com.example.thing"}, {"n", 1}}},
        {"com.example.thing/bad", json{{"$type", "com.example.thing"}, {"createdAt", "yesterday"}}},
    });
    // The process id keeps test processes running at the same time from writing over each other's
    // file.
    file = std::filesystem::temp_directory_path() / ("kelpo-stats-" + std::to_string(::getpid()) + ".car");
    const auto car = repo.Car();
    // The stream is a temporary, destroyed and so flushed and closed at the end of this statement,
    // before FromFile reads the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(car.data()), static_cast<std::streamsize>(car.size()));
    auto got = RepoSnapshot::FromFile(file.string());
    EXPECT_TRUE(got) << got.error().message;
    if (got) snapshot = *got;
  }
  // The body runs before the members are destroyed, so the file is removed while `snapshot` is
  // still held.
  ~Fixture() { std::filesystem::remove(file); }
};

// The pointer leads into `stats` and is good just as long as that object lives and its list is
// unchanged. An absent collection gives null, which callers assert against.
const CollectionStats* Find(const AccountStats& stats, std::string_view collection) {
  for (const auto& c : stats.collections) {
    if (c.collection == collection) return &c;
  }
  return nullptr;
}

TEST(AccountStatsTest, CountsCollectionsAndTimesInUtc) {
  // The zone is declared before the fixture and the computation, so it is in force for both and is
  // put back last.
  testing::ScopedTimeZone utc("UTC0");
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  ThreadPool pool(3);
  auto stats = ComputeAccountStats(*f.snapshot, &pool);
  ASSERT_TRUE(stats) << stats.error().message;
  EXPECT_EQ(stats->did, kDid);
  // 4 posts, 3 likes, 1 profile and 2 things.
  EXPECT_EQ(stats->records, 10u);
  // Most records first, equal counts by name.
  std::vector<std::pair<std::string, uint64_t>> collections;
  for (const auto& c : stats->collections) collections.emplace_back(c.collection, c.records);
  EXPECT_EQ(collections, (std::vector<std::pair<std::string, uint64_t>>{{"app.bsky.feed.post", 4},
                                                                         {"app.bsky.feed.like", 3},
                                                                         {"com.example.thing", 2},
                                                                         {"app.bsky.actor.profile", 1}}));
  const ActivityCounts& all = stats->all;
  EXPECT_EQ(all.timed, 8u);
  EXPECT_EQ(all.untimed, 2u);
  // The profile alone: its key "self" carries no time, so createdAt is used. The likes have a
  // createdAt too but are timed by their keys.
  EXPECT_EQ(all.fromCreatedAt, 1u);
  // Days without records are left out here and the rest stand in rising order; the gaps are filled
  // later by ActivitySeries. Day(kJan1) + 8 is 9 January.
  EXPECT_EQ(all.days, (std::vector<std::pair<int64_t, uint64_t>>{{Day(kJan1), 2},
                                                                  {Day(kJan1) + 1, 3},
                                                                  {Day(kJan1) + 4, 1},
                                                                  {Day(kJan1) + 8, 1},
                                                                  {Day(2024y / February / 3), 1}}));
  std::array<uint64_t, 24> hours{};
  hours[0] = 1, hours[5] = 3, hours[10] = 2, hours[12] = 1, hours[23] = 1;
  EXPECT_EQ(all.hours, hours);
  // Slot 0 is Monday. Tuesday's 4 are the three likes of 2 January and the post of 9 January; the
  // 1s are the profile on Friday and the February post on Saturday.
  EXPECT_EQ(all.weekdays, (std::array<uint64_t, 7>{2, 4, 0, 0, 1, 1, 0}));

  const CollectionStats* posts = Find(*stats, "app.bsky.feed.post");
  ASSERT_NE(posts, nullptr);
  EXPECT_EQ(posts->activity.timed, 4u);
  EXPECT_EQ(posts->activity.weekdays, (std::array<uint64_t, 7>{2, 1, 0, 0, 0, 1, 0}));
  const CollectionStats* things = Find(*stats, "com.example.thing");
  ASSERT_NE(things, nullptr);
  EXPECT_EQ(things->activity.untimed, 2u);
  EXPECT_TRUE(things->activity.days.empty());
  // With no timed record there is no first or last period, so the series is empty rather than one
  // period with a zero.
  EXPECT_TRUE(ActivitySeries(things->activity, StatsPeriod::Month).empty());

  // The same without a pool.
  auto alone = ComputeAccountStats(*f.snapshot);
  ASSERT_TRUE(alone);
  // Days are compared in order as well as in number, so sharing the work among threads must not
  // show in the result.
  EXPECT_EQ(alone->all.days, all.days);
  EXPECT_EQ(alone->all.hours, all.hours);
}

TEST(AccountStatsTest, SeriesRunFromFirstToLastPeriodWithEmptyOnesIncluded) {
  testing::ScopedTimeZone utc("UTC0");
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  auto stats = ComputeAccountStats(*f.snapshot);
  ASSERT_TRUE(stats);
  // Pairs each period's label with its count, so that the expected series can be written as
  // readable dates.
  auto labelled = [&](StatsPeriod period) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const PeriodCount& p : ActivitySeries(stats->all, period)) {
      out.emplace_back(PeriodLabel(p.start, period), p.records);
    }
    return out;
  };
  using Series = std::vector<std::pair<std::string, uint64_t>>;
  // January holds 2 + 3 + 1 + 1 = 7 records, February the single post of the 3rd.
  EXPECT_EQ(labelled(StatsPeriod::Month), (Series{{"2024-01", 7}, {"2024-02", 1}}));
  // Weeks by their Monday: 1 January, 8 January, then three empty weeks, then 29 January.
  EXPECT_EQ(labelled(StatsPeriod::Week), (Series{{"2024-01-01", 6},
                                                 {"2024-01-08", 1},
                                                 {"2024-01-15", 0},
                                                 {"2024-01-22", 0},
                                                 {"2024-01-29", 1}}));
  const Series days = labelled(StatsPeriod::Day);
  // Both ends count: 31 days of January and 3 of February.
  ASSERT_EQ(days.size(), 34u);  // 1 January to 3 February
  EXPECT_EQ(days.front(), (std::pair<std::string, uint64_t>{"2024-01-01", 2}));
  EXPECT_EQ(days[1], (std::pair<std::string, uint64_t>{"2024-01-02", 3}));
  EXPECT_EQ(days[2], (std::pair<std::string, uint64_t>{"2024-01-03", 0}));
  EXPECT_EQ(days.back(), (std::pair<std::string, uint64_t>{"2024-02-03", 1}));
}

// The sign in the zone string is the POSIX one, so "XST-05:30" is ahead of UTC. An offset with a
// half hour shows whether minutes take part: two posts that share the hour 10 in UTC fall into
// hours 15 and 16 here.
TEST(AccountStatsTest, LocalTimeZoneMovesDaysHoursAndWeekdays) {
  // Half an hour off a whole hour: UTC+05:30.
  testing::ScopedTimeZone zone("XST-05:30");
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  auto stats = ComputeAccountStats(*f.snapshot);
  ASSERT_TRUE(stats);
  // 10:15 and 10:40 UTC are 15:45 and 16:10; 05:00 is 10:30; 12:00 is 17:30; 23:59 on the
  // 9th is 05:29 on Wednesday the 10th; midnight on 3 February is 05:30.
  std::array<uint64_t, 24> hours{};
  hours[15] = 1, hours[16] = 1, hours[10] = 3, hours[17] = 1, hours[5] = 2;
  EXPECT_EQ(stats->all.hours, hours);
  // Against the UTC result, one record has moved from Tuesday to Wednesday: the post of 9 January
  // at 23:59 UTC. The others change their hour but not their day.
  EXPECT_EQ(stats->all.weekdays, (std::array<uint64_t, 7>{2, 3, 1, 0, 1, 1, 0}));
  // The same post moves from Day(kJan1) + 8 to + 9; the February post, now at 05:30, stays on the
  // 3rd.
  EXPECT_EQ(stats->all.days, (std::vector<std::pair<int64_t, uint64_t>>{{Day(kJan1), 2},
                                                                         {Day(kJan1) + 1, 3},
                                                                         {Day(kJan1) + 4, 1},
                                                                         {Day(kJan1) + 9, 1},
                                                                         {Day(2024y / February / 3), 1}}));
}

TEST(AccountStatsTest, ALiveCommitsRecordsAreCountedFromTheirKeysAndJson) {
  testing::ScopedTimeZone utc("UTC0");
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  // A commit followed live: a post keyed by TID, a thing with a createdAt (held as JSON, not
  // in the repository's blocks), one thing deleted.
  const std::vector<LiveRepo::Change> changes = {
      {"app.bsky.feed.post/" + TidAt(sys_days(2024y / March / 1) + 8h), LiveRepo::Post("new")},
      {"com.example.thing/dated", json{{"$type", "com.example.thing"}, {"createdAt", "2024-03-02T09:30:00Z"}}},
      {"com.example.thing/none", std::nullopt},
  };
  (void)f.repo.Commit(changes);
  // Filled in by hand from the repository, which must have taken the changes first: the revision,
  // data root and commit CID read here are those of the state after the commit.
  atproto::VerifiedCommit v;
  v.commit.did = kDid;
  v.commit.version = 3;
  v.commit.rev = f.repo.Rev();
  v.commit.data = f.repo.Data();
  v.commitCid = f.repo.CommitCid();
  // Runs parallel to v.ops: one text for each operation, in the same order, with an empty text for
  // a deletion.
  std::vector<std::string> texts;
  for (const auto& c : changes) {
    atproto::RepoOp op;
    op.path = c.path;
    op.action = c.record ? atproto::RepoOpAction::Create : atproto::RepoOpAction::Delete;
    // The CID is computed from the encoded record, not from its JSON text. A deletion has no
    // record and leaves `cid` unset.
    if (c.record) op.cid = atproto::Cid::Sha256(0x71, atproto::EncodeRecordJson(*c.record).value());
    v.ops.push_back(op);
    texts.push_back(c.record ? c.record->dump() : "");
  }
  auto next = f.snapshot->WithLiveCommit(v, texts);
  ASSERT_TRUE(next) << next.error().message;
  auto stats = ComputeAccountStats(**next);
  ASSERT_TRUE(stats);
  // Ten records, two created and one deleted.
  EXPECT_EQ(stats->records, 11u);
  const CollectionStats* things = Find(*stats, "com.example.thing");
  ASSERT_NE(things, nullptr);
  // "bad" remains, "dated" is new and "none" is gone. Of the two, just "dated" has a time, taken
  // from its createdAt of 09:30.
  EXPECT_EQ(things->records, 2u);
  EXPECT_EQ(things->activity.timed, 1u);
  EXPECT_EQ(things->activity.fromCreatedAt, 1u);
  EXPECT_EQ(things->activity.hours[9], 1u);
  // The new post and the dated thing raise 8 to 10. Deleting "none" lowers the untimed from 2 to
  // 1, so a deletion must also be taken out of the counts.
  EXPECT_EQ(stats->all.timed, 10u);
  EXPECT_EQ(stats->all.untimed, 1u);
  EXPECT_EQ(ActivitySeries(stats->all, StatsPeriod::Month).back().records, 2u);  // March
}

TEST(AccountStatsTest, CreatedAtIsReadFromTheRecordsTopLevelOnly) {
  // Encodes a record to the block bytes that CreatedAtOfRecord reads.
  auto block = [](const json& record) { return atproto::EncodeRecordJson(record).value(); };
  const auto when = ParseRfc3339("2024-01-05T12:00:00Z");
  EXPECT_EQ(CreatedAtOfRecord(block({{"createdAt", "2024-01-05T12:00:00Z"}, {"text", "x"}})), when);
  // Sorted by length or by alphabet, createdAt falls between the other two keys, so the reader has
  // to step over a value before it and cope with an entry after it.
  EXPECT_EQ(CreatedAtOfRecord(block({{"a", 1}, {"createdAt", "2024-01-05T12:00:00Z"}, {"zzzzzzzzzzzz", 2}})), when);
  // A createdAt inside a nested object does not count, nor does one that is a number or a text
  // that is no timestamp; each gives no time rather than an error.
  EXPECT_FALSE(CreatedAtOfRecord(block({{"inner", {{"createdAt", "2024-01-05T12:00:00Z"}}}})));
  EXPECT_FALSE(CreatedAtOfRecord(block({{"createdAt", 5}})));
  EXPECT_FALSE(CreatedAtOfRecord(block({{"createdAt", "not a time"}})));
  // In CBOR 0xa1 opens a map of one pair and 0x69 a text of nine bytes, the length of "createdAt",
  // but no bytes follow. The reader must stop at the end of the input and give no time.
  const std::vector<uint8_t> broken = {0xa1, 0x69};  // a map whose key is cut off
  EXPECT_FALSE(CreatedAtOfRecord(broken));
}

}  // namespace
}  // namespace kelpo

// `kelpo stats` as a process on a repository of a few hundred records at known times: the
// JSON's every series against counts the test works out itself from the times it wrote (in
// UTC and in a zone half an hour off), the text form, and the errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "atproto/identity/syntax.h"
#include "support/fake_network.h"
#include "support/live_repo.h"
#include "support/program_test.h"
#include "support/run_process.h"

namespace kelpo {
namespace {

using namespace std::chrono;
using kelpo::testing::RunResult;
using nlohmann::json;

constexpr const char* kDid = "did:plc:statscmdfixture222222222222";

// One record as SetUp wrote it, kept so that the tests can work out the figures without asking the
// program.
struct Written {
  std::string collection;
  std::optional<int64_t> second;  // the record's time, nothing for none
};

// Turns a count of days since 1970-01-01 into text, so 0 gives "1970-01-01". The zero padding
// makes the text sort by date, and ExpectSeries relies on that when it takes the first and last
// keys of a map as the earliest and latest day.
std::string DayText(int64_t day) {
  const year_month_day d{sys_days(days(day))};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return out;
}

// What the figures must be, worked out from the records' times with an offset east of UTC.
struct Expected {
  std::map<std::string, uint64_t> perCollection;
  // Days and weeks are keyed by the date they start on, weeks by their Monday, and months by
  // "YYYY-MM". Only periods that hold a record get a key.
  std::map<std::string, uint64_t> days, weeks, months;
  std::array<uint64_t, 24> hours{};
  // Index 0 is Monday and index 6 is Sunday.
  std::array<uint64_t, 7> weekdays{};
  uint64_t timed = 0, untimed = 0;

  // An empty `only` counts every collection. A record without a time still counts towards its
  // collection, but enters none of the series.
  Expected(const std::vector<Written>& records, int64_t offsetSeconds, const std::string& only = "") {
    for (const Written& w : records) {
      if (!only.empty() && w.collection != only) continue;
      ++perCollection[w.collection];
      if (!w.second) {
        ++untimed;
        continue;
      }
      ++timed;
      // Shifting the time first lets the rest work as if in UTC. With an offset of 19800, 19:00
      // UTC on day 0 is 68400 + 19800 = 88200, which is day 1 at 00:30, so hour 0.
      const int64_t local = *w.second + offsetSeconds;
      // Integer division rounds towards zero, so times before 1970 need the second form to round
      // down: -1 gives (-1 - 86399) / 86400 = -1, the day before.
      const int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
      ++days[DayText(day)];
      // Day 0 gives 3, Thursday when Monday is 0. Adding 7 before the last remainder keeps the
      // result in 0 to 6 for negative days too.
      const int64_t weekday = ((day + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      ++weeks[DayText(day - weekday)];
      ++months[DayText(day).substr(0, 7)];
      ++hours[static_cast<size_t>((local - day * 86400) / 3600)];
      ++weekdays[static_cast<size_t>(weekday)];
    }
  }
};

// The non-empty periods of a JSON series.
std::map<std::string, uint64_t> NonEmpty(const json& series) {
  // Drops the periods with no records so that a series can be compared with the maps of Expected,
  // which have no such keys. ExpectSeries checks separately that the empty days are present.
  std::map<std::string, uint64_t> out;
  for (const auto& p : series) {
    if (p["records"].get<uint64_t>() > 0) out[p["start"].get<std::string>()] = p["records"].get<uint64_t>();
  }
  return out;
}

class StatsTest : public kelpo::testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    kelpo::testing::LiveRepo repo(kDid);
    std::vector<kelpo::testing::LiveRepo::Change> changes;
    // Times spread over 2023 and 2024 by a fixed sequence: posts, likes and follows keyed by
    // TID, things keyed by name with a createdAt (every fifth without one).
    uint64_t state = 12345;
    auto next = [&] {
      // A linear congruential generator with a fixed start, so each run writes the same
      // repository. The multiplication wraps modulo 2^64, which is defined for unsigned numbers.
      // The low bits of such a sequence repeat quickly, so only the top 31 are returned, still far
      // more than the 63,072,000 seconds the times are drawn from.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return state >> 33;
    };
    const int64_t start = sys_seconds(sys_days(2023y / January / 1)).time_since_epoch().count();
    const char* tidCollections[] = {"app.bsky.feed.post", "app.bsky.feed.like", "app.bsky.graph.follow"};
    for (int i = 0; i < 300; ++i) {
      const std::string collection = tidCollections[next() % 3];
      const int64_t second = start + static_cast<int64_t>(next() % (730ull * 86400));
      // The TID holds microseconds. Adding i, which stays below 300, keeps keys apart even if two
      // records draw the same second, and never moves a time into the next second.
      const auto tid = atproto::TID::FromParts(static_cast<uint64_t>(second) * 1000000u + static_cast<uint64_t>(i), 0);
      // These records have no createdAt, so their time can only come from the key.
      changes.push_back({collection + "/" + tid.String(), json{{"$type", collection}, {"n", i}}});
      written.push_back({collection, second});
    }
    for (int i = 0; i < 25; ++i) {
      const int64_t second = start + static_cast<int64_t>(next() % (730ull * 86400));
      json record = {{"$type", "com.example.thing"}, {"n", i}};
      std::optional<int64_t> time;
      // Leaves out i = 0, 5, 10, 15 and 20. That gives 5 records without a time and 20 timed by
      // createdAt, so 320 of the 325 records have a time.
      if (i % 5 != 0) {
        const sys_seconds at{seconds(second)};
        const auto day = floor<days>(at);
        const hh_mm_ss<seconds> hms(at - day);
        const year_month_day d(day);
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.000Z", int(d.year()),
                      unsigned(d.month()), unsigned(d.day()), long(hms.hours().count()),
                      long(hms.minutes().count()), long(hms.seconds().count()));
        record["createdAt"] = text;
        time = second;
      }
      changes.push_back({"com.example.thing/thing-" + std::to_string(i), record});
      written.push_back({"com.example.thing", time});
    }
    (void)repo.Commit(changes);
    car = (root / "stats.car").string();
    const auto bytes = repo.Car();
    std::ofstream(car, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  RunResult Kelpo(const std::vector<std::string>& args) { return RunProgram(KELPO_BINARY, args); }

  // Compares one activity object with the expected counts: first the totals and the periods that
  // hold records, then the shape of the day series.
  void ExpectSeries(const json& activity, const Expected& want) {
    EXPECT_EQ(activity["timed"], want.timed);
    EXPECT_EQ(activity["untimed"], want.untimed);
    EXPECT_EQ(NonEmpty(activity["day"]), want.days);
    EXPECT_EQ(NonEmpty(activity["week"]), want.weeks);
    EXPECT_EQ(NonEmpty(activity["month"]), want.months);
    EXPECT_EQ(activity["hourOfDay"].get<std::vector<uint64_t>>(),
              std::vector<uint64_t>(want.hours.begin(), want.hours.end()));
    EXPECT_EQ(activity["dayOfWeek"].get<std::vector<uint64_t>>(),
              std::vector<uint64_t>(want.weekdays.begin(), want.weekdays.end()));
    // Every period from the first to the last, the empty ones too.
    if (!want.days.empty()) {
      const int64_t first = sys_days(year_month_day(year(std::stoi(want.days.begin()->first.substr(0, 4))),
                                                    month(std::stoul(want.days.begin()->first.substr(5, 2))),
                                                    day(std::stoul(want.days.begin()->first.substr(8, 2)))))
                                .time_since_epoch().count();
      EXPECT_EQ(activity["day"].front()["start"], want.days.begin()->first);
      EXPECT_EQ(activity["day"].back()["start"], want.days.rbegin()->first);
      const auto last = sys_days(year_month_day(year(std::stoi(want.days.rbegin()->first.substr(0, 4))),
                                                month(std::stoul(want.days.rbegin()->first.substr(5, 2))),
                                                day(std::stoul(want.days.rbegin()->first.substr(8, 2)))))
                            .time_since_epoch().count();
      // Both ends count, so 2023-01-01 to 2023-01-03 must give 3 entries. A day without records
      // that was left out would make the series too short.
      EXPECT_EQ(activity["day"].size(), static_cast<size_t>(last - first + 1));
    }
  }

  // Checks the whole document against `written`: the totals, each collection's own series, and the
  // series over all collections. `offset` must match the TZ the program ran with.
  void ExpectFigures(const json& doc, int64_t offset) {
    EXPECT_EQ(doc["did"], kDid);
    EXPECT_EQ(doc["records"], written.size());
    const Expected all(written, offset);
    // Collections: most records first.
    ASSERT_EQ(doc["collections"].size(), all.perCollection.size());
    // The highest value lets the first collection pass. After that each count may equal the one
    // before it but not exceed it, so ties may come in either order.
    uint64_t previous = UINT64_MAX;
    for (const auto& c : doc["collections"]) {
      const std::string name = c["collection"];
      EXPECT_EQ(c["records"], all.perCollection.at(name)) << name;
      EXPECT_LE(c["records"].get<uint64_t>(), previous);
      previous = c["records"].get<uint64_t>();
      SCOPED_TRACE(name);
      ExpectSeries(doc["activityByCollection"][name], Expected(written, offset, name));
    }
    ExpectSeries(doc["activity"], all);
    EXPECT_EQ(doc["activity"]["fromCreatedAt"], 20);
  }

  std::vector<Written> written;
  std::string car;
};

TEST_F(StatsTest, JsonHoldsEverySeriesAsCountedFromTheTimesWritten) {
  env["TZ"] = "UTC0";
  RunResult r = Kelpo({"stats", "--json", car});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectFigures(json::parse(r.out), 0);
}

TEST_F(StatsTest, DaysAndHoursAreThoseOfTheLocalTimeZone) {
  // In a POSIX TZ string the sign counts west of Greenwich, so -05:30 is five and a half hours
  // east, the +19800 seconds passed below. The half hour would expose an offset cut to whole
  // hours.
  env["TZ"] = "XST-05:30";
  RunResult r = Kelpo({"stats", "--json", car});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectFigures(json::parse(r.out), 5 * 3600 + 1800);
}

TEST_F(StatsTest, TextNamesTheCollectionsMonthsHoursAndWeekdays) {
  env["TZ"] = "UTC0";
  RunResult r = Kelpo({"stats", car});
  ASSERT_EQ(r.status, 0) << r.err;
  const Expected all(written, 0);
  EXPECT_NE(r.out.find(std::string(kDid) + ": 325 records in 4 collections, 320 with a time (20 from createdAt), 5 without\n"),
            std::string::npos)
      << r.out;
  // All 25 count here, including the five without a time.
  EXPECT_NE(r.out.find("  com.example.thing      25\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  2023-01  " + std::to_string(all.months.at("2023-01")) + "\n"), std::string::npos);
  // The hour and weekday lines are checked against the same arrays as the JSON, where index 13 is
  // the hour from 13:00 and index 6 is Sunday.
  EXPECT_NE(r.out.find("  13  " + std::to_string(all.hours[13]) + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("  Sun  " + std::to_string(all.weekdays[6]) + "\n"), std::string::npos);
}

TEST_F(StatsTest, FetchesAnAccountAsDumpDoes) {
  kelpo::testing::FakeNetwork net;
  env["KELPO_PLC_HOST"] = net.PlcUrl();
  RunResult r = Kelpo({"stats", "--json", kelpo::testing::FakeNetwork::kTwoCollections});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  EXPECT_EQ(doc["did"], kelpo::testing::FakeNetwork::kTwoCollections);
  EXPECT_EQ(doc["records"], 4);
  // The one run so far must have fetched the repository exactly once.
  EXPECT_EQ(net.RepoRequests(kelpo::testing::FakeNetwork::kTwoCollections), 1);
  RunResult refused = Kelpo({"stats", kelpo::testing::FakeNetwork::kRefused});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("Error: XRPC ERROR 400: RepoNotFound: "), std::string::npos) << refused.err;
}

TEST_F(StatsTest, ErrorsAreSaid) {
  RunResult missing = Kelpo({"stats", (root / "missing.car").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.out.empty());
  EXPECT_NE(missing.err.find("Error: no such file: "), std::string::npos) << missing.err;

  // The temporary stream closes the file at the end of the statement, so its text is on disk
  // before the program opens it.
  std::ofstream(root / "junk.car") << "not a repository";
  RunResult junk = Kelpo({"stats", "--json", (root / "junk.car").string()});
  EXPECT_EQ(junk.status, 1);
  EXPECT_TRUE(junk.out.empty());

  // A URI that names a collection is refused, not narrowed to that collection as lint does.
  RunResult uri = Kelpo({"stats", "at://did:plc:statscmdfixture222222222222/app.bsky.feed.post"});
  EXPECT_EQ(uri.status, 1);
  EXPECT_NE(uri.err.find("stats counts a whole account"), std::string::npos) << uri.err;

  RunResult none = Kelpo({"stats"});
  EXPECT_NE(none.status, 0);
}

}  // namespace
}  // namespace kelpo

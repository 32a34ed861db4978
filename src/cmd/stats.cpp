// The `stats` sub-command: a repository's figures for scripts. The records per collection and
// when they were made (per day, week and month, by hour of the day and day of the week), as
// text or as one JSON document holding every series.
#include "cmd/stats.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cmd/dump_load.h"
#include "cmd/dump_target.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "data/account_stats.h"

namespace kelpo::cmd {

namespace {

// Loads one repository, from the network or a file, counts its records and renders the counts as a
// single string. Run checks the target before the costly load, then hands the computed
// AccountStats to StatsJson or StatsText; neither renderer does any output itself. What they
// return goes through the BufferedWriter that the registered action owns, and the action derives
// the exit status from both the result and that writer.
constexpr const char* kExitStatus =
    "Times are those of the record key when it is a TID, else the record's createdAt, in the\n"
    "local time zone (TZ=UTC for UTC); weeks start on Monday.\n"
    "\n"
    "Exit status:\n"
    "  0  the figures were printed\n"
    "  1  anything else: a usage error, an identifier that does not resolve, a failed\n"
    "     download, a file that is missing or not a valid repository, output that could not\n"
    "     be written";

struct StatsOptions {
  bool json = false;
  std::string target;
};

// The order here is the order of the period series in the JSON.
constexpr StatsPeriod kPeriods[] = {StatsPeriod::Day, StatsPeriod::Week, StatsPeriod::Month};

// Serves the whole account and a single collection alike. ordered_json keeps keys in the order
// they are assigned, so moving a line moves its key in the output.
nlohmann::ordered_json SeriesJson(const ActivityCounts& activity) {
  nlohmann::ordered_json out;
  out["timed"] = activity.timed;
  out["untimed"] = activity.untimed;
  out["fromCreatedAt"] = activity.fromCreatedAt;
  for (StatsPeriod period : kPeriods) {
    // Made an array explicitly, so a period without counts prints as [] and not as null.
    nlohmann::ordered_json series = nlohmann::ordered_json::array();
    for (const PeriodCount& p : ActivitySeries(activity, period)) {
      series.push_back({{"start", PeriodLabel(p.start, period)}, {"records", p.records}});
    }
    out[std::string(PeriodName(period))] = std::move(series);
  }
  out["hourOfDay"] = activity.hours;
  out["dayOfWeek"] = activity.weekdays;
  return out;
}

std::string StatsJson(const AccountStats& stats) {
  nlohmann::ordered_json doc;
  doc["did"] = stats.did;
  doc["records"] = stats.records;
  // A fixed word, not the zone's name: it stays "local" under TZ=UTC too.
  doc["timeZone"] = "local";
  doc["weekStarts"] = "Monday";
  nlohmann::ordered_json collections = nlohmann::ordered_json::array();
  // An explicit object, so that a repository without collections gives {} here and not null.
  nlohmann::ordered_json byCollection = nlohmann::ordered_json::object();
  for (const CollectionStats& c : stats.collections) {
    collections.push_back({{"collection", c.collection}, {"records", c.records}});
    byCollection[c.collection] = SeriesJson(c.activity);
  }
  doc["collections"] = std::move(collections);
  doc["activity"] = SeriesJson(stats.all);
  doc["activityByCollection"] = std::move(byCollection);
  return doc.dump();
}

// Pads on the right and never cuts: "abc" at width 5 gets two spaces, at width 2 it comes back
// unchanged. Width counts bytes.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Breaks time down for the account as a whole, with the month as the one period; the day and week
// series and the activity of each collection are left to the JSON.
std::string StatsText(const AccountStats& stats) {
  std::string out = stats.did + ": " + std::to_string(stats.records) +
                    (stats.records == 1 ? " record" : " records") + " in " +
                    std::to_string(stats.collections.size()) +
                    (stats.collections.size() == 1 ? " collection" : " collections") + ", " +
                    std::to_string(stats.all.timed) + " with a time (" +
                    std::to_string(stats.all.fromCreatedAt) + " from createdAt), " +
                    std::to_string(stats.all.untimed) + " without\n";
  // The longest name sets the column: with names of 18 and 20 bytes, the shorter gets two spaces
  // of padding before the fixed two.
  size_t width = 0;
  for (const CollectionStats& c : stats.collections) width = std::max(width, c.collection.size());
  out += "\nRecords per collection:\n";
  for (const CollectionStats& c : stats.collections) {
    out += "  " + Padded(c.collection, width) + "  " + std::to_string(c.records) + "\n";
  }
  out += "\nRecords created per month (local time):\n";
  for (const PeriodCount& p : ActivitySeries(stats.all, StatsPeriod::Month)) {
    out += "  " + PeriodLabel(p.start, StatsPeriod::Month) + "  " + std::to_string(p.records) + "\n";
  }
  out += "\nRecords by hour of the day (local time):\n";
  for (size_t h = 0; h < stats.all.hours.size(); ++h) {
    char hour[24];  // room for any size_t, as the compiler checks
    // Two digits keep the column even: 7 prints as 07.
    std::snprintf(hour, sizeof hour, "%02zu", h);
    out += std::string("  ") + hour + "  " + std::to_string(stats.all.hours[h]) + "\n";
  }
  out += "\nRecords by day of the week (local time):\n";
  for (size_t d = 0; d < stats.all.weekdays.size(); ++d) {
    out += "  " + std::string(WeekdayName(d)) + "  " + std::to_string(stats.all.weekdays[d]) + "\n";
  }
  return out;
}

Result<int> Run(const StatsOptions& options, const Settings& settings, BufferedWriter& out) {
  auto target = ParseDumpTarget(options.target);
  if (!target) return std::unexpected(target.error());
  // Refused before anything is loaded, as the figures cover all collections at once.
  if (target->collection) {
    return Fail("stats counts a whole account: give its handle or DID, not " + options.target);
  }
  if (target->kind == DumpTarget::Kind::File) {
    // Opened only to have its error returned here; the load below takes the target, not this
    // handle.
    if (auto file = OpenRegularFile(target->text); !file) return std::unexpected(file.error());
  }
  // Shared by the load and the count, so it has to live until both are done.
  ThreadPool pool;
  UnpackOptions unpack;
  unpack.pool = &pool;
  auto snapshot = LoadDumpTarget(*target, settings, unpack);
  if (!snapshot) return std::unexpected(snapshot.error());
  auto stats = ComputeAccountStats(**snapshot, &pool);
  if (!stats) return std::unexpected(stats.error());
  if (options.json) {
    out.Write(StatsJson(*stats));
    out.Put('\n');
  } else {
    out.Write(StatsText(*stats));
  }
  // Means the text was handed to the writer; whether it could be written out is left to
  // ExitStatusAfterOutput.
  return 0;
}

}  // namespace

void RegisterStats(CLI::App& root, Commands& commands) {
  CLI::App* stats = root.add_subcommand(
      "stats", "Count a repository's records per collection and over time: a handle, a DID or "
               "the path of a CAR file");
  // Shared with the action, since parsing writes into these fields after this function has
  // returned.
  auto options = std::make_shared<StatsOptions>();
  stats->add_flag("--json", options->json,
                  "One JSON document with every series (per day, week and month, by hour and "
                  "weekday, for the account and each collection)");
  stats->add_option("target", options->target, "Handle, DID, or path of a .car file")->required();
  stats->footer(kExitStatus);

  commands.Add(stats, std::cerr, [options](ConfigStore&, const Settings& settings) {
    BufferedWriter out(STDOUT_FILENO);
    return ExitStatusAfterOutput(Run(*options, settings, out), out, std::cerr);
  });
}

}  // namespace kelpo::cmd

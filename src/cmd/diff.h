// The `diff` sub-command: what changed between two repository files, as JSON.
#pragma once

#include <ostream>

#include "atproto/repo/repo_diff.h"
#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `diff` to the root command.
void RegisterDiff(CLI::App& root, Commands& commands);

// One change as a JSON object on one line:
//   {"change","path","collection","rkey","oldCid","newCid","old","new"}
// where "old" and "new" are the record's JSON (null where there is no such version); a kept
// version that cannot be shown is null with "oldError" or "newError" saying why.
void WriteChangeJson(const atproto::RepoDiff& diff, const atproto::RecordChange& change,
                     std::ostream& out);

// The whole comparison as one JSON object: did, old and new revisions ({"rev", "time",
// "commit", "data"}), summary counts, counts per collection, and the changes in key order.
void WriteDiffJson(const atproto::RepoDiff& diff, std::ostream& out);

}  // namespace kelpo::cmd

// Checking a snapshot's records against their lexicons: one record by its path (the block the
// repository holds, or the JSON of a record a live commit brought), and every record of the
// snapshot counted by collection, on a thread pool, for the screen to say how many are invalid.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "data/models/repo_snapshot.h"
#include "data/record_lint.h"

namespace kelpo {

class ThreadPool;

// The record at "<collection>/<rkey>" of `snapshot`. The collection must have been prepared
// (RecordLinter::Prepare), so that nothing is read but the record. A record that cannot be
// read is invalid, its problem at the record itself.
RecordLint LintSnapshotRecord(const RepoSnapshot& snapshot, const RecordLinter& linter,
                              std::string_view collection, std::string_view rkey);

struct CollectionLint {
  size_t records = 0;
  size_t invalid = 0;
  bool lexicon = false;  // false: no record of it is checked (none known, or unreadable)
};

// Every record of `snapshot`, collection by collection (each prepared here), the records of
// one collection split over `pool`. Stops early, answering nothing, once `cancelled` says so
// (asked between batches).
std::optional<std::map<std::string, CollectionLint>> LintSnapshot(
    const RepoSnapshot& snapshot, RecordLinter& linter, ThreadPool& pool,
    const std::function<bool()>& cancelled = {});

}  // namespace kelpo

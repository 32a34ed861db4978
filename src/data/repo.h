// Repo: the snapshot cache (snapshot_cache.h) under the name its description gives it, and
// the kinds of the home screen's listing rows.
#pragma once

#include "data/models/pds.h"
#include "data/models/pds_fetch.h"
#include "data/snapshot_cache.h"

namespace kelpo {

using Repo = SnapshotCache;

// An empty cache with a freshness limit of 15 minutes (NewSnapshotCache).
inline Repo NewRepo(const ConfigStore* config = nullptr) { return NewSnapshotCache(config); }

// The kind of a row in the home screen's listing.
enum EntryType : int64_t {
  EntryNSID = 0,
};

}  // namespace kelpo

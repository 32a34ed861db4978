// Record access over a snapshot.
#include "data/record_access.h"

namespace kelpo {

// Forwards to the snapshot's own accessors, and adds a linear search that finds a record's
// collection and position from its CID.
Result<std::string> RecordJsonOf(const RepoSnapshot& snapshot, std::string_view path) {
  return snapshot.RecordJson(path);
}

Result<atproto::Cid> RecordCidOf(const RepoSnapshot& snapshot, std::string_view path) {
  return snapshot.RecordCid(path);
}

Result<std::string> CommitJsonOf(const RepoSnapshot& snapshot) { return snapshot.CommitBlockJson(); }

Result<atproto::Cid> CommitCidOf(const RepoSnapshot& snapshot) { return snapshot.CommitCid(); }

std::optional<RecordPlace> RecordWithCid(const RepoSnapshot& snapshot, const atproto::Cid& cid) {
  for (const atproto::NSID& nsid : snapshot.Collections()) {
    const RecordKeys& keys = snapshot.GetRecordIdsFor(nsid);
    int64_t index = 0;
    for (const std::string& key : keys) {
      auto got = snapshot.RecordCid(nsid.String() + "/" + key);
      // A key whose CID cannot be read is passed over but still counted, so index stays the
      // position among the collection's keys. When records share a CID, the first one met is
      // returned.
      if (got && *got == cid) return RecordPlace{nsid.String(), index};
      ++index;
    }
  }
  return std::nullopt;
}

}  // namespace kelpo

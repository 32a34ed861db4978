// Reading one record, the commit and their CIDs out of a snapshot, in the forms the explorer
// shows (record JSON exactly as `kelpo dump --records` prints it): the snapshot's own
// accessors under the names the explorer's code grew up with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "core/error.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

// RepoSnapshot::RecordJson. Error: "record not found: <path>".
Result<std::string> RecordJsonOf(const RepoSnapshot& snapshot, std::string_view path);
// RepoSnapshot::RecordCid.
Result<atproto::Cid> RecordCidOf(const RepoSnapshot& snapshot, std::string_view path);
// RepoSnapshot::CommitBlockJson and CommitCid: the commit block in its data-model JSON form
// (did, version, data, prev, rev, sig as $bytes) and the CID of that block.
Result<std::string> CommitJsonOf(const RepoSnapshot& snapshot);
Result<atproto::Cid> CommitCidOf(const RepoSnapshot& snapshot);

// The record whose CID is `cid`: its collection and the index of its key in that collection's
// keys; nullopt when no record of the snapshot has that CID. Visits every record's CID.
struct RecordPlace {
  std::string collection;
  int64_t index = 0;
};
std::optional<RecordPlace> RecordWithCid(const RepoSnapshot& snapshot, const atproto::Cid& cid);

}  // namespace kelpo

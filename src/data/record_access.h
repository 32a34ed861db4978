// Reading one record, the commit and their CIDs out of a snapshot, in the forms the explorer
// shows: record JSON exactly as `kelpo dump --records` prints it.
#pragma once

#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "core/error.h"
#include "data/models/pds.h"

namespace kelpo {

// The record's data-model JSON (compact). Error: "record not found: <path>".
Result<std::string> RecordJsonOf(const Pds& pds, std::string_view path);
// The record's CID.
Result<atproto::Cid> RecordCidOf(const Pds& pds, std::string_view path);
// The commit block in its data-model JSON form (did, version, data, prev, rev, sig as
// $bytes) and the CID of that block.
Result<std::string> CommitJsonOf(const Pds& pds);
Result<atproto::Cid> CommitCidOf(const Pds& pds);

}  // namespace kelpo

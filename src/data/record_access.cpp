// Record access over the snapshot's fields.
#include "data/record_access.h"

namespace kelpo {

Result<std::string> RecordJsonOf(const Pds& pds, std::string_view path) {
  auto it = pds.Records.find(std::string(path));
  if (it == pds.Records.end()) return Fail("record not found: " + std::string(path));
  return it->second;
}

Result<atproto::Cid> RecordCidOf(const Pds&, std::string_view) {
  return Fail("record CIDs are not available");
}

Result<std::string> CommitJsonOf(const Pds& pds) { return pds.Commit; }

Result<atproto::Cid> CommitCidOf(const Pds&) { return Fail("the commit CID is not available"); }

}  // namespace kelpo

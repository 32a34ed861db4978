// Record access over a snapshot.
#include "data/record_access.h"

namespace kelpo {

Result<std::string> RecordJsonOf(const RepoSnapshot& snapshot, std::string_view path) {
  return snapshot.RecordJson(path);
}

Result<atproto::Cid> RecordCidOf(const RepoSnapshot& snapshot, std::string_view path) {
  return snapshot.RecordCid(path);
}

Result<std::string> CommitJsonOf(const RepoSnapshot& snapshot) { return snapshot.CommitBlockJson(); }

Result<atproto::Cid> CommitCidOf(const RepoSnapshot& snapshot) { return snapshot.CommitCid(); }

}  // namespace kelpo

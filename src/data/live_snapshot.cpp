// A followed commit applied to the snapshot shown.
#include "data/live_snapshot.h"

namespace kelpo {

Result<RepoSnapshot::Ptr> ApplyFollowedCommit(const RepoSnapshot& shown, const FollowedCommit& followed,
                                              std::string* summary) {
  const atproto::VerifiedCommit& v = followed.verified;
  auto next = shown.WithLiveCommit(v, followed.recordJson, followed.treeNodes);
  if (!next) return next;
  if (summary) {
    std::string line = "rev " + v.commit.rev + ":";
    for (size_t i = 0; i < v.ops.size(); ++i) {
      // An operation on no repository path is shown under no collection, nor named here.
      const size_t slash = v.ops[i].path.find('/');
      if (slash == std::string::npos || slash + 1 == v.ops[i].path.size() ||
          !atproto::ParseNSID(v.ops[i].path.substr(0, slash))) {
        continue;
      }
      line += std::string(i == 0 ? " " : ", ") + std::string(atproto::RepoOpActionName(v.ops[i].action)) +
              " " + v.ops[i].path;
    }
    if (v.ops.empty()) line += " no record changed";
    *summary = std::move(line);
  }
  return next;
}

}  // namespace kelpo

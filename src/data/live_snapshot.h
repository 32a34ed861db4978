// The snapshot a verified commit of a followed account leads to (RepoSnapshot::
// WithLiveCommit), with a line for people naming what the commit did. The snapshot shown is
// left as it is.
#pragma once

#include <memory>
#include <string>

#include "data/live_follow.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

// The new snapshot. `summary` gets "rev <rev>: created <path>, ..." (or "... no record
// changed"). Errors: RepoSnapshot::WithLiveCommit's.
Result<RepoSnapshot::Ptr> ApplyFollowedCommit(const RepoSnapshot& shown, const FollowedCommit& commit,
                                              std::string* summary = nullptr);

}  // namespace kelpo

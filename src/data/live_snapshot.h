// The snapshot a verified commit of a followed account leads to: the one shown, with the
// commit's records created, updated and deleted in its collections and key lists and in
// its live overlay, and the commit as the newest. The snapshot shown is left as it is.
#pragma once

#include <memory>
#include <string>

#include "data/live_follow.h"
#include "data/models/pds.h"

namespace kelpo {

// The new snapshot. `summary` gets a line for people: "rev <rev>: created <path>, ...".
std::shared_ptr<Pds> ApplyFollowedCommit(const Pds& shown, const FollowedCommit& commit,
                                         std::string* summary = nullptr);

}  // namespace kelpo

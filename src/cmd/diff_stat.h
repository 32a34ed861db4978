// `kelpo diff --stat`: what changed, per collection, in a few lines for people.
#pragma once

#include <ostream>

#include "atproto/repo/repo_diff.h"

namespace kelpo::cmd {

// One line per collection with changes, in key order: its NSID, the number of records it
// changed and a bar of "+" (created), "~" (updated) and "-" (deleted), scaled down to 40
// marks for the largest; then the total:
//    app.bsky.actor.profile | 1 ~
//    app.bsky.feed.post     | 3 ++-
//    2 collections changed, 2 created (+), 1 updated (~), 1 deleted (-)
// Two identical trees give "no changes".
void WriteDiffStat(const atproto::RepoDiff& diff, std::ostream& out);

}  // namespace kelpo::cmd

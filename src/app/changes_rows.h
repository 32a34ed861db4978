// The rows of the changes view made from a comparison: each changed record with its CIDs and
// both versions as indented JSON.
#pragma once

#include <string>
#include <vector>

#include "atproto/repo/repo_diff.h"
#include "widgets/changes_view.h"

namespace kelpo {

// One row per change, in key order. A version the comparison could not keep or decode is
// left out, and a header line says why.
std::vector<ChangeRow> ChangeRowsOf(const atproto::RepoDiff& diff);

// A record's compact JSON text indented by two blanks per level, members in the order given.
std::string IndentJson(const std::string& compact);

}  // namespace kelpo

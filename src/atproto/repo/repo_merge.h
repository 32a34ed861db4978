// A whole repository from two sets of blocks: the answer to a download that asked only for
// what changed since an earlier revision (its root the new commit), laid over the blocks of
// the earlier copy. The new commit's tree is walked through both sets, the answer's first,
// and the commit, every tree node and every record block it reaches are written out as one
// CAR file, so that the result can be loaded and checked as any complete download is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "atproto/encoding/cid.h"
#include "atproto/repo/block_source.h"
#include "atproto/repo/car_writer.h"
#include "core/error.h"

namespace kelpo::atproto {

// Where the merged repository's blocks came from.
struct MergedBlocks {
  size_t fromAnswer = 0;   // blocks the answer held
  size_t fromEarlier = 0;  // blocks only the earlier copy held
  uint64_t bytes = 0;      // the CAR written, in bytes
};

// Writes the CAR of the repository at `commit`, a block of `answer`: a header naming the
// commit as its root, the commit, then every node of its tree and every record it links to,
// each once, found in `answer` or else in `earlier`. The tree's structure is checked as a
// load checks it (mst_cursor) and each block is written as found; whether the blocks hash to
// their CIDs and whether the commit is signed is for the load of the result to check.
// Errors: "commit block not found: <cid>", "not a commit: ...", the tree walk's ("MST node
// block not found: <cid>", ...), "record block not found: <path> (<cid>)", the sink's,
// "cancelled".
Result<MergedBlocks> MergeRepository(const Cid& commit, const BlockSource& answer,
                                     const BlockSource& earlier, const CarSink& sink,
                                     const std::function<bool()>& cancelled = {});

}  // namespace kelpo::atproto

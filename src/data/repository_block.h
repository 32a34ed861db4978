// The blocks of a repository that are not records: its commit and the nodes of its Merkle
// search tree, found by CID and decoded for showing (the block's DAG-CBOR in its data-model
// JSON form, plus a line saying what the block holds).
#pragma once

#include <optional>
#include <string>

#include "atproto/encoding/cid.h"
#include "core/error.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

struct RepositoryBlock {
  enum class Kind { Commit, MstNode };
  Kind kind = Kind::MstNode;
  atproto::Cid cid;
  // The block as data-model JSON (bytes as {"$bytes"}, links as {"$link"}).
  std::string json;
  // What it holds, in one line: a commit's revision; a node's layer, its entry count and the
  // first and last of its keys (which the JSON shows only as bytes).
  std::string summary;
};

// What the block says it is, for a title: "commit", "MST node".
std::string_view BlockKindName(RepositoryBlock::Kind kind);

// The block with CID `cid` when it is a commit of the snapshot (the newest, or the one its
// file holds) or a node of a Merkle search tree held in its file; nullopt when the snapshot
// holds no such block, or one that is neither. Records are not looked for here. Error: a
// block that is there but does not decode.
Result<std::optional<RepositoryBlock>> RepositoryBlockWithCid(const RepoSnapshot& snapshot,
                                                              const atproto::Cid& cid);

}  // namespace kelpo

// An editable Merkle search tree over blocks held elsewhere. Nodes are read on demand from a
// block source, each through the tree cursor and its checks (atproto/mst_cursor), so the
// tree may be partial: only the nodes an operation touches must be there (the blocks a
// commit event carries are enough to undo its operations). Changed nodes are re-encoded in
// canonical form when the root is asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/block_source.h"
#include "core/error.h"

namespace kelpo::atproto {

// A block by CID as a function, or nothing when it is not at hand. The bytes must stay valid
// until the call that asked for them returns.
using MstBlockLookup = BlockLookupFn;

// The CID of the tree without entries.
const Cid& EmptyMstRoot();

class MstTree {
 public:
  // An empty tree.
  MstTree();
  // The tree whose root node has `root` as CID; its nodes are read through `lookup`.
  MstTree(const Cid& root, MstBlockLookup lookup);
  // The same with its nodes read from `blocks`, which must outlive the tree.
  MstTree(const Cid& root, const BlockSource& blocks);
  ~MstTree();
  MstTree(MstTree&&) noexcept;
  MstTree& operator=(MstTree&&) noexcept;

  // The value under `key`, or nothing.
  Result<std::optional<Cid>> Get(std::string_view key);
  // Adds `key` or replaces its value.
  Result<void> Put(std::string_view key, const Cid& value);
  // Removes `key`; an error when it is not there.
  Result<void> Delete(std::string_view key);
  // The root's CID, re-encoding the nodes changed since the last call.
  Result<Cid> Root();
  // The blocks of the nodes encoded by Root(), by CID.
  const std::unordered_map<Cid, std::vector<uint8_t>>& NewBlocks() const { return newBlocks_; }

  // Errors of a missing node read "missing MST block <cid>"; of a malformed one
  // "MST node <cid>: <cause>".

  struct Node;

 private:
  Result<void> Load(Node& node, int layer);
  Result<void> InsertAt(Node& node, std::string_view key, const Cid& value, int height);
  Result<std::pair<std::unique_ptr<Node>, std::unique_ptr<Node>>> Split(std::unique_ptr<Node> node,
                                                                        std::string_view key);
  Result<std::unique_ptr<Node>> Merge(std::unique_ptr<Node> a, std::unique_ptr<Node> b);
  Result<void> DeleteFrom(Node& node, std::string_view key);
  Result<Cid> Encode(Node& node);

  std::unique_ptr<Node> root_;
  std::unique_ptr<BlockSource> ownBlocks_;  // a lookup function given as the source
  const BlockSource* blocks_ = nullptr;
  std::unordered_map<Cid, std::vector<uint8_t>> newBlocks_;
};

}  // namespace kelpo::atproto

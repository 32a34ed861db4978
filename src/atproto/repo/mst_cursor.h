// The one walk over a Merkle search tree. A cursor reads the tree in key order, one item at
// a time: the left subtree of a node, then each entry followed by its right subtree. The
// caller opens a subtree or skips it whole, so the same cursor serves a full walk (loading,
// verification), a walk of two trees side by side that skips what both share (comparison) and
// the reading of single nodes (the editable tree).
//
// What it checks, each in one place: node decoding (strict), keys rebuilt from their shared
// prefixes (the first entry without a prefix, no prefix longer than the key before it, keys
// not empty and not too long), keys rising over the whole walk, the depth bound and each node
// reached once. On request, the shape the keys determine: each key at the layer its hash gives,
// a node one layer below its parent, nothing below layer 0, no empty node but the root of an
// empty tree, and each prefix all that a key shares with the key before it.
//
// A fault ends the walk: the error reads as the load reports it ("MST node block not found:
// <cid>", "MST keys out of order: ...", "key \"...\" is at layer 1, its hash gives layer 0");
// Fault() tells which check failed, for callers that word it their own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "atproto/repo/block_source.h"
#include "atproto/repo/mst_node.h"
#include "atproto/encoding/sha256.h"
#include "core/error.h"

namespace kelpo::atproto {

inline constexpr size_t kMaxMstDepth = 128;
inline constexpr size_t kMaxMstKeyBytes = 4096;

// Which check a walk failed.
enum class MstFault {
  kNone,
  kNodeMissing,        // the block of a node is not in the source
  kTooDeep,            // more than kMaxMstDepth nodes from the root down
  kReachedTwice,       // a node linked from two places
  kMalformed,          // the node block does not decode
  kFirstPrefix,        // the first entry of a node has a prefix length
  kPrefixTooLong,      // a prefix longer than the key before it
  kKeyTooLong,         // more than kMaxMstKeyBytes
  kEmptyKey,
  kOutOfOrder,         // a key not above the one before it
  kPrefixNotShared,    // (shape) a prefix length other than what the key shares
  kWrongLayer,         // (shape) a key not at the layer its hash gives
  kSubtreeAtLayer0,    // (shape) an entry of a layer-0 node with a right subtree
  kLeftAtLayer0,       // (shape) a layer-0 node with a left subtree
  kEmptyNode,          // (shape) a node without entries and subtree below the root
  kRootWithoutEntries, // (shape) a root without entries over a subtree
};

struct MstWalkChecks {
  // The layers and the prefixes the keys determine (see above).
  bool shape = false;
  // The layer of a key: by default the one its hash gives. A walk that has worked the layers
  // out ahead gives them here; `ordinal` counts the entries met before this one.
  std::function<int(std::string_view key, size_t ordinal)> keyLayer;
};

// A key as JSON text, so that odd bytes show escaped and quoted, as the tree's faults show keys.
std::string QuotedMstKey(std::string_view key);

class MstCursor {
 public:
  enum class Item { End, Entry, Subtree };

  explicit MstCursor(const BlockSource& blocks, MstWalkChecks checks = {});
  ~MstCursor();
  MstCursor(const MstCursor&) = delete;
  MstCursor& operator=(const MstCursor&) = delete;

  // Starts at the node `root` links to. `layer` is the node's when the caller knows it (a
  // node inside a tree); without it the node is a root, at the layer of its first key.
  Result<void> Start(std::span<const uint8_t> root, std::optional<int> layer = std::nullopt);

  // The item at the cursor, past finished nodes and absent subtrees; an entry's key is
  // rebuilt and checked here.
  Result<Item> Peek();

  // For an entry: its key, its value link, how many entries came before it in the walk.
  std::string_view Key() const { return Top().key; }
  std::span<const uint8_t> Value() const { return Top().node.entries[(Top().item - 1) / 2].value; }
  size_t Ordinal() const { return entries_ - 1; }
  // For a subtree: its link, its layer, whether it is its node's left subtree.
  std::span<const uint8_t> Link() const { return LinkOf(Top()); }
  int Layer() const { return Top().layer - 1; }
  bool IsLeft() const { return Top().item == 0; }
  // The layer of the node the cursor is in.
  int NodeLayer() const { return Top().layer; }

  // Past the item at the cursor (a subtree unread).
  void Skip() { ++Top().item; }
  // Into the subtree at the cursor.
  Result<void> Open();

  // Nodes read so far.
  size_t NodesRead() const { return nodesRead_; }
  // The check the last error came from, and the key it was about (when about one).
  MstFault Fault() const { return fault_; }
  const std::string& FaultKey() const { return faultKey_; }
  // For a node that did not decode: the decoder's error.
  const Error& FaultCause() const { return faultCause_; }

 private:
  struct Frame {
    MstNodeView node;
    size_t item = 0;     // 0: left subtree; 2i+1: entry i; 2i+2: entry i's right subtree
    size_t keyItem = 0;  // the item `key` was built for (0: none yet)
    std::string key;     // the key of the latest entry built in this node
    int layer = 0;
  };

  static std::span<const uint8_t> LinkOf(const Frame& f) {
    return f.item == 0 ? f.node.left : f.node.entries[f.item / 2 - 1].tree;
  }
  Frame& Top() { return stack_[depth_ - 1]; }
  const Frame& Top() const { return stack_[depth_ - 1]; }
  Result<void> Push(std::span<const uint8_t> link, std::optional<int> layer);
  Result<void> BuildKey(Frame& f);
  bool FirstVisit(std::span<const uint8_t> block, size_t number);
  std::unexpected<Error> Failed(MstFault fault, std::string text, std::string_view key = {});

  const BlockSource& blocks_;
  MstWalkChecks checks_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  size_t nodesRead_ = 0;
  size_t entries_ = 0;
  size_t lastKeyFrame_ = 0;  // the frame whose key is the latest built (when entries_ > 0)
  // The node blocks read: by number when the source numbers its blocks, else by their bytes.
  std::vector<bool> visitedNumbers_;
  std::unordered_set<const uint8_t*> visited_;
  std::optional<Sha256> hasher_;                // for the keys' layers, made when first needed
  MstFault fault_ = MstFault::kNone;
  std::string faultKey_;
  Error faultCause_;
};

}  // namespace kelpo::atproto

// The tree cursor: a stack of decoded nodes, each with the item it is at and the latest key
// rebuilt in it.
#include "atproto/repo/mst_cursor.h"

#include <nlohmann/json.hpp>

#include "atproto/encoding/cbor.h"
#include "atproto/repo/mst_key.h"
#include "atproto/encoding/sha256.h"
#include "core/utf8.h"

namespace kelpo::atproto {
// Walks a Merkle search tree in key order, one node per level at a time. Start pushes the root,
// Peek finds the next subtree or entry without stepping past it, and Open goes down into a subtree
// Peek has found. Each frame counts its items: 0 is the left link, odd numbers are entries, later
// even numbers the subtrees after them. BuildKey restores a key from the one before it in its node
// and checks it against the latest key of the walk, whichever frame holds that.
std::string QuotedMstKey(std::string_view key) {
  return nlohmann::json(std::string(key)).dump(-1, ' ', true,
                                               nlohmann::json::error_handler_t::replace);
}

MstCursor::MstCursor(const BlockSource& blocks, MstWalkChecks checks)
    : blocks_(blocks), checks_(std::move(checks)) {}

MstCursor::~MstCursor() = default;

std::unexpected<Error> MstCursor::Failed(MstFault fault, std::string text, std::string_view key) {
  fault_ = fault;
  faultKey_ = key;
  return Fail(std::move(text));
}

Result<void> MstCursor::Start(std::span<const uint8_t> root, std::optional<int> layer) {
  depth_ = 0;
  entries_ = 0;
  visited_.clear();
  // One flag per block number. With no numbered blocks this is empty, and FirstVisit falls back to
  // addresses.
  visitedNumbers_.assign(blocks_.NumberedBlocks(), false);
  return Push(root, layer);
}

Result<void> MstCursor::Open() {
  Frame& f = Top();
  // Link and layer are taken before Push, which may grow stack_ and leave f dangling. The item
  // moves on first too, so the walk resumes behind the subtree when its frame is popped.
  const std::span<const uint8_t> link = LinkOf(f);
  const int layer = f.layer - 1;
  ++f.item;
  return Push(link, layer);
}

Result<void> MstCursor::Push(std::span<const uint8_t> link, std::optional<int> layer) {
  if (depth_ >= kMaxMstDepth) {
    return Failed(MstFault::kTooDeep, "MST deeper than " + std::to_string(kMaxMstDepth) + " levels");
  }
  size_t number = BlockSource::kUnnumbered;
  const auto block = blocks_.FindNumbered(link, number);
  if (!block) return Failed(MstFault::kNodeMissing, "MST node block not found: " + Cid::TextOf(link));
  if (!FirstVisit(*block, number)) {
    return Failed(MstFault::kReachedTwice, "MST node " + Cid::TextOf(link) + " is reached twice");
  }
  if (depth_ == stack_.size()) stack_.emplace_back();
  Frame& f = stack_[depth_];
  f.item = 0;
  f.keyItem = 0;
  f.key.clear();
  if (auto node = DecodeMstNode(*block, f.node); !node) {
    faultCause_ = node.error();
    return Failed(MstFault::kMalformed,
                  Wrap("malformed MST node " + Cid::TextOf(link), node.error()).error().message);
  }
  ++nodesRead_;
  for (const MstEntryView& e : f.node.entries) {
    if (!e.tree.empty()) blocks_.Prefetch(e.tree);
  }
  const bool root = !layer;
  // With shape checks on, only the root of an empty tree may have neither entries nor links. Below
  // the root a node with just a left link is allowed: it bridges a layer that has no keys there.
  if (checks_.shape && f.node.entries.empty()) {
    if (f.node.left.empty()) {
      if (!root) return Failed(MstFault::kEmptyNode, "empty MST node " + Cid::TextOf(link));
    } else if (root) {
      return Failed(MstFault::kRootWithoutEntries,
                    "the root MST node " + Cid::TextOf(link) + " has no entries");
    }
  }
  // A root is at the layer of its keys; a tree without entries has only layer 0.
  if (layer) {
    f.layer = *layer;
  } else {
    // The first entry's prefix must be 0, which BuildKey checks, so its suffix is the whole key
    // and gives the layer.
    f.layer = f.node.entries.empty() ? 0 : MstKeyHeight(AsText(f.node.entries.front().suffix));
  }
  ++depth_;
  return {};
}

bool MstCursor::FirstVisit(std::span<const uint8_t> block, size_t number) {
  if (number < visitedNumbers_.size()) {
    if (visitedNumbers_[number]) return false;
    visitedNumbers_[number] = true;
    return true;
  }
  // Blocks are told apart by address here, so a source must give the same block at the same place
  // each time. Empty spans are not recorded, as they need not have distinct addresses.
  return block.empty() || visited_.insert(block.data()).second;
}

Result<MstCursor::Item> MstCursor::Peek() {
  while (depth_ > 0) {
    Frame& f = Top();
    if (f.item >= 2 * f.node.entries.size() + 1) {
      // Only the depth drops; the frame keeps its last key, which BuildKey still needs for the
      // order check. An entry of the parent stands between two sibling subtrees, so the frame is
      // not reused before that.
      --depth_;
      continue;
    }
    if (f.item % 2 == 0) {
      const std::span<const uint8_t> link = LinkOf(f);
      if (link.empty()) {
        ++f.item;
        continue;
      }
      if (checks_.shape && f.layer == 0) {
        if (f.item == 0) {
          return Failed(MstFault::kLeftAtLayer0, "MST node " + Cid::TextOf(link) + " is below layer 0");
        }
        return Failed(MstFault::kSubtreeAtLayer0,
                      "the MST node holding " + QuotedMstKey(f.key) + " is at layer 0 and has a subtree",
                      f.key);
      }
      return Item::Subtree;
    }
    // The key is built once per item, so peeking again gives the same entry and does not compare
    // the key with itself.
    if (f.keyItem != f.item) {
      if (auto key = BuildKey(f); !key) return std::unexpected(key.error());
    }
    return Item::Entry;
  }
  return Item::End;
}

Result<void> MstCursor::BuildKey(Frame& f) {
  const MstEntryView& e = f.node.entries[(f.item - 1) / 2];
  const bool first = f.item == 1;
  if (first && e.prefix != 0) {
    return Failed(MstFault::kFirstPrefix,
                  "malformed MST node: first entry has prefix length " + std::to_string(e.prefix));
  }
  // Keeps substr below in range, and the bound on prefix keeps the sum in the next test from
  // wrapping.
  if (e.prefix > f.key.size()) {
    return Failed(MstFault::kPrefixTooLong, "malformed MST node: prefix length " +
                                                std::to_string(e.prefix) + " longer than the previous key");
  }
  if (e.prefix + e.suffix.size() > kMaxMstKeyBytes) return Failed(MstFault::kKeyTooLong, "MST key too long");
  const auto prefix = static_cast<size_t>(e.prefix);
  const std::string_view suffix = AsText(e.suffix);
  const std::string_view before = std::string_view(f.key).substr(prefix);
  // The prefix length must be all the key shares with the one before it in its node.
  const size_t shared = checks_.shape && !first ? prefix + MstCommonPrefix(before, suffix) : prefix;
  // The latest key of the walk is this node's previous one, which the new key overwrites (the
  // two share their first `prefix` bytes, so the new one is above it when its suffix is above
  // the rest of it), or the key of a deeper frame, whose buffer the walk has not touched since.
  const size_t depth = static_cast<size_t>(&f - stack_.data());
  const bool sameFrame = entries_ > 0 && lastKeyFrame_ == depth;
  // Must be settled before the resize below, because before is a view into the buffer that gets
  // overwritten.
  const bool aboveInFrame = sameFrame && suffix > before;
  std::string overwritten;  // the previous key, kept only for the error
  if (sameFrame && !aboveInFrame) overwritten = f.key;
  f.key.resize(prefix);
  f.key.append(suffix);
  const std::string& key = f.key;
  if (key.empty()) return Failed(MstFault::kEmptyKey, "malformed MST node: empty key");
  if (shared != prefix) {
    return Failed(MstFault::kPrefixNotShared,
                  "key " + QuotedMstKey(key) + " gives prefix length " + std::to_string(prefix) +
                      ", it shares " + std::to_string(shared) + " bytes with the key before it",
                  key);
  }
  if (entries_ > 0) {
    const std::string& previous = sameFrame ? overwritten : stack_[lastKeyFrame_].key;
    if (sameFrame ? !aboveInFrame : !(previous < key)) {
      return Failed(MstFault::kOutOfOrder,
                    "MST keys out of order: \"" + HexEscaped(key) + "\" after \"" + HexEscaped(previous) + "\"",
                    key);
    }
  }
  if (checks_.shape) {
    int layer = 0;
    if (checks_.keyLayer) {
      // entries_ has not been raised yet, so it is the number of entries before this one.
      layer = checks_.keyLayer(key, entries_);
    } else {
      if (!hasher_) hasher_.emplace();
      layer = MstKeyHeight(key, *hasher_);
    }
    if (layer != f.layer) {
      return Failed(MstFault::kWrongLayer,
                    "key " + QuotedMstKey(key) + " is at layer " + std::to_string(f.layer) +
                        ", its hash gives layer " + std::to_string(layer),
                    key);
    }
  }
  lastKeyFrame_ = depth;
  ++entries_;
  f.keyItem = f.item;
  return {};
}

}  // namespace kelpo::atproto

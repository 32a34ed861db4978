// One node of a Merkle search tree (MST) as stored in a block: its left subtree and its
// entries, each a key suffix after a shared prefix, an optional right subtree and the value
// link. Decoding is strict: exactly the members the format names, in canonical order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace kelpo::atproto {

// The views point into the block's bytes, which must outlive them.
struct MstEntryView {
  std::span<const uint8_t> suffix;
  uint64_t prefix = 0;
  std::span<const uint8_t> tree;  // empty: no subtree
  std::span<const uint8_t> value;
};

struct MstNodeView {
  std::span<const uint8_t> left;  // empty: no subtree
  std::vector<MstEntryView> entries;
};

// Decodes `block` into `node` (its entries vector is reused). A subtree link must be a
// dag-cbor CID; the value link any valid CID.
Result<void> DecodeMstNode(std::span<const uint8_t> block, MstNodeView& node);

}  // namespace kelpo::atproto

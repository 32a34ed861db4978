// Blocks by CID: the one interface through which the tree walks (loading, verification, the
// comparison, the editable tree) read the blocks they need. A CAR file's index is one source;
// a map of blocks held in memory is another; an overlay puts new blocks in front of an older
// source (the follow's tree nodes in front of the downloaded repository).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"

namespace kelpo::atproto {

class BlockSource {
 public:
  virtual ~BlockSource() = default;

  // The bytes of the block whose CID has these bytes, or nothing when the source does not
  // hold it. The bytes stay valid while the source lives unchanged.
  virtual std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const = 0;
  // Tells the source that the block with this CID will soon be asked for (a CAR's index asks
  // the processor for the place of its table ahead); by default nothing.
  virtual void Prefetch(std::span<const uint8_t> cid) const { (void)cid; }

  std::optional<std::span<const uint8_t>> Find(const Cid& cid) const { return FindBlock(cid.Bytes()); }

  // Blocks by number: a source that numbers its blocks densely (a CAR's index) says how many
  // numbers there are and gives the number of each block it finds, so that a walk can mark the
  // blocks it has read in a bit set. Others have no numbers: 0, and kUnnumbered.
  static constexpr size_t kUnnumbered = SIZE_MAX;
  virtual size_t NumberedBlocks() const { return 0; }
  virtual std::optional<std::span<const uint8_t>> FindNumbered(std::span<const uint8_t> cid,
                                                               size_t& number) const {
    number = kUnnumbered;
    return FindBlock(cid);
  }

 protected:
  BlockSource() = default;
  BlockSource(const BlockSource&) = default;
  BlockSource& operator=(const BlockSource&) = default;
  BlockSource(BlockSource&&) = default;
  BlockSource& operator=(BlockSource&&) = default;
};

// Blocks held in a map by CID; the map must outlive the view and stay unchanged while bytes
// found in it are in use.
class BlockMapView final : public BlockSource {
 public:
  using Map = std::unordered_map<Cid, std::vector<uint8_t>>;
  explicit BlockMapView(const Map& blocks) : blocks_(&blocks) {}
  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const override;

 private:
  const Map* blocks_;
};

// The blocks of `front`, then those of `back`; both must outlive the overlay.
class BlockOverlay final : public BlockSource {
 public:
  BlockOverlay(const BlockSource& front, const BlockSource& back) : front_(&front), back_(&back) {}
  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const override;
  void Prefetch(std::span<const uint8_t> cid) const override;

 private:
  const BlockSource* front_;
  const BlockSource* back_;
};

// A block lookup written as a function (a lambda over a caller's own store), as a source.
// An empty function holds no block.
using BlockLookupFn = std::function<std::optional<std::span<const uint8_t>>(const Cid&)>;

class BlockLookupSource final : public BlockSource {
 public:
  explicit BlockLookupSource(BlockLookupFn lookup) : lookup_(std::move(lookup)) {}
  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const override;

 private:
  BlockLookupFn lookup_;
};

}  // namespace kelpo::atproto

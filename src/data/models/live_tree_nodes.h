// The tree nodes that a live follow's commits wrote since its last download, kept for as long
// as the follow or a snapshot made from its commits holds them: the follow checks each next
// commit against them, and a snapshot opens them by CID (a link to a node of the newest
// tree). Added to on the follow's thread while snapshots read it on the loop's, so every
// call takes a lock. Blocks are only ever added, and are found by their CID, so a reader
// that finds a block added after its snapshot was made still finds the right bytes, and the
// bytes found stay valid while the store lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/block_source.h"

namespace kelpo {

class LiveTreeNodes final : public atproto::BlockSource {
 public:
  // Keeps `bytes` as the block `cid` (a block already held stays as it is).
  void Add(const atproto::Cid& cid, std::vector<uint8_t> bytes);
  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cid) const override;
  size_t size() const;

 private:
  mutable std::shared_mutex mutex_;
  // Node-based: adding never moves the bytes of a block already held.
  std::unordered_map<atproto::Cid, std::vector<uint8_t>> blocks_;
};

}  // namespace kelpo

// The live follow's tree nodes, shared between its thread and the loop's.
#include "data/models/live_tree_nodes.h"

#include <mutex>

namespace kelpo {

void LiveTreeNodes::Add(const atproto::Cid& cid, std::vector<uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  blocks_.try_emplace(cid, std::move(bytes));
}

std::optional<std::span<const uint8_t>> LiveTreeNodes::FindBlock(std::span<const uint8_t> cid) const {
  auto parsed = atproto::Cid::FromBytes(cid);
  if (!parsed) return std::nullopt;
  std::shared_lock lock(mutex_);
  auto it = blocks_.find(*parsed);
  if (it == blocks_.end()) return std::nullopt;
  return std::span<const uint8_t>(it->second);
}

size_t LiveTreeNodes::size() const {
  std::shared_lock lock(mutex_);
  return blocks_.size();
}

}  // namespace kelpo

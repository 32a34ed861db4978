// The in-memory block sources: a map view, an overlay and a lookup function.
#include "atproto/repo/block_source.h"

namespace kelpo::atproto {

// Finds blocks by raw CID bytes; the map view and the function source parse them into a Cid first,
// and bytes that do not parse count as a block not held.
std::optional<std::span<const uint8_t>> BlockMapView::FindBlock(std::span<const uint8_t> cid) const {
  auto parsed = Cid::FromBytes(cid);
  if (!parsed) return std::nullopt;
  auto it = blocks_->find(*parsed);
  if (it == blocks_->end()) return std::nullopt;
  return std::span<const uint8_t>(it->second);
}

std::optional<std::span<const uint8_t>> BlockOverlay::FindBlock(std::span<const uint8_t> cid) const {
  if (auto found = front_->FindBlock(cid)) return found;
  return back_->FindBlock(cid);
}

// Only `back` gets the hint, even for a block that `front` will answer.
void BlockOverlay::Prefetch(std::span<const uint8_t> cid) const { back_->Prefetch(cid); }

std::optional<std::span<const uint8_t>> BlockLookupSource::FindBlock(
    std::span<const uint8_t> cid) const {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!lookup_) return std::nullopt;
  auto parsed = Cid::FromBytes(cid);
  if (!parsed) return std::nullopt;
  return lookup_(*parsed);
}

}  // namespace kelpo::atproto

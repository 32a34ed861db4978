// Unsigned LEB128 varints as used by multiformats (CIDs) and CAR section lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace kelpo::atproto {

// Longest varint accepted: 9 bytes, i.e. values below 2^63.
inline constexpr size_t kMaxVarintBytes = 9;

// Reads one minimally encoded varint from `data` starting at `pos` and moves
// `pos` past it. Fails on truncation, over-long values and padded encodings.
Result<uint64_t> ReadUvarint(std::span<const uint8_t> data, size_t& pos);

void AppendUvarint(std::string& out, uint64_t value);

}  // namespace kelpo::atproto

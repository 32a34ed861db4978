// Layers and shared prefixes of MST keys.
#include "atproto/repo/mst_key.h"

#include <bit>
#include <cstdint>

#include "atproto/encoding/sha256.h"

namespace kelpo::atproto {

// Derives a key's layer from the leading zero bits of its hash, and counts the bytes two keys
// share.
int MstKeyHeight(std::string_view key) { return MstKeyHeightOfDigest(Sha256::Of(key)); }

int MstKeyHeight(std::string_view key, Sha256& hasher) {
  return MstKeyHeightOfDigest(hasher.Hash(key));
}

int MstKeyHeightOfDigest(std::span<const uint8_t> digest) {
  int zeros = 0;
  for (uint8_t byte : digest) {
    if (byte == 0) {
      zeros += 8;
      continue;
    }
    zeros += std::countl_zero(byte);
    break;
  }
  // Halving drops an odd bit: a digest starting 00 1f has 8 + 3 zeros, so layer 5.
  return zeros / 2;
}

size_t MstCommonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace kelpo::atproto

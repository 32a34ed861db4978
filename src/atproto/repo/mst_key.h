// Keys of a Merkle search tree: the layer a key lives on, and the shared prefix that
// nodes store keys against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelpo::atproto {

class Sha256;

// The key's layer: leading zero bits of SHA-256(key), counted two at a time.
int MstKeyHeight(std::string_view key);
// The same with `hasher`'s context, for many keys.
int MstKeyHeight(std::string_view key, Sha256& hasher);
// The layer a key with this SHA-256 digest lives on.
int MstKeyHeightOfDigest(std::span<const uint8_t> digest);

// How many leading bytes `a` and `b` share.
size_t MstCommonPrefix(std::string_view a, std::string_view b);

}  // namespace kelpo::atproto

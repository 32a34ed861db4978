// Keys of a Merkle search tree: the layer a key lives on, and the shared prefix that
// nodes store keys against.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelpo::atproto {

// The key's layer: leading zero bits of SHA-256(key), counted two at a time.
int MstKeyHeight(std::string_view key);

// How many leading bytes `a` and `b` share.
size_t MstCommonPrefix(std::string_view a, std::string_view b);

}  // namespace kelpo::atproto

// Layers and shared prefixes of MST keys.
#include "atproto/mst_key.h"

#include <openssl/sha.h>

#include <bit>
#include <cstdint>

namespace kelpo::atproto {

// Hashes a key to find its layer and compares two keys byte by byte for their shared prefix,
// without keeping state.
int MstKeyHeight(std::string_view key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  int zeros = 0;
  for (unsigned char byte : digest) {
    if (byte == 0) {
      zeros += 8;
      continue;
    }
    zeros += std::countl_zero(static_cast<uint8_t>(byte));
    break;
  }
  // An odd count rounds down: a digest starting 00 1f has 8 + 3 = 11 zero bits, giving 5.
  return zeros / 2;
}

size_t MstCommonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace kelpo::atproto

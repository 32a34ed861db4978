// Unsigned varint reading and writing.
#include "atproto/encoding/varint.h"

namespace kelpo::atproto {

// Converts unsigned integers to and from groups of seven bits, lowest group first, where a set
// high bit says that another byte follows; the reader moves pos only on success.
Result<uint64_t> ReadUvarint(std::span<const uint8_t> data, size_t& pos) {
  uint64_t value = 0;
  for (size_t i = 0; i < kMaxVarintBytes; ++i) {
    if (pos + i >= data.size()) return Fail("varint: unexpected end of data");
    uint8_t byte = data[pos + i];
    value |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      // The bytes 80 00 would be a second spelling of 0, so a final zero byte is accepted only
      // when it stands alone.
      if (byte == 0 && i > 0) return Fail("varint: non-minimal encoding");
      pos += i + 1;
      return value;
    }
  }
  return Fail("varint: value too long");
}

void AppendUvarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

}  // namespace kelpo::atproto

// Base32, base64 and base58btc encoders and decoders.
#include "atproto/encoding/base_encoding.h"

#include <array>
#include <vector>

namespace kelpo::atproto {
namespace {

// Converts bytes to and from base32, base64 and base58btc text. The first two move bits through a
// small accumulator, emitting a character or byte as soon as enough bits are present, while base58
// treats the input as one large number and converts its radix digit by digit. The decoders share a
// reverse lookup table built from each alphabet on first use, and return an error on a character
// outside it. The base32 and base64 decoders also refuse nonzero leftover bits, so spare bits
// can't give one byte string several spellings.
constexpr char kBase32Alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Maps each possible byte to its position in the alphabet, or -1. Positions reach at most 63, so
// they fit int8_t; indexing through uint8_t keeps characters above 127 from becoming negative.
std::array<int8_t, 256> ReverseTable(std::string_view alphabet) {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}

}  // namespace

std::string Base32LowerEncode(std::span<const uint8_t> data) {
  std::string out;
  AppendBase32Lower(out, data);
  return out;
}

// `data` must not view `out` itself, because the resize may move the storage.
void AppendBase32Lower(std::string& out, std::span<const uint8_t> data) {
  const size_t start = out.size();
  // Rounds the bit count up to whole characters: 1 byte gives 12 / 5 = 2, and 5 bytes give 44 / 5
  // = 8.
  out.resize(start + (data.size() * 8 + 4) / 5);
  char* p = out.data() + start;
  size_t i = 0;
  // Five bytes make eight characters.
  for (; i + 5 <= data.size(); i += 5, p += 8) {
    uint64_t group = 0;
    for (size_t k = 0; k < 5; ++k) group = (group << 8) | data[i + k];
    // Filled from the last character backwards, since the lowest five bits of the group belong to
    // it.
    for (int k = 7; k >= 0; --k, group >>= 5) p[k] = kBase32Alphabet[group & 31];
  }
  uint32_t buffer = 0;
  int bits = 0;
  for (; i < data.size(); ++i) {
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 5) {
      *p++ = kBase32Alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  // Pads the last character with zero bits on the right. For the byte 0x66 the loop emits 12 ("m")
  // and leaves 3 bits; shifted by 2 they give 24 ("y"), hence "my".
  if (bits > 0) *p = kBase32Alphabet[(buffer << (5 - bits)) & 31];
}

Result<std::string> Base32LowerDecode(std::string_view text) {
  static const auto table = ReverseTable(kBase32Alphabet);
  std::string out;
  out.reserve(text.size() * 5 / 8);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int8_t v = table[static_cast<uint8_t>(c)];
    if (v < 0) return Fail("base32: invalid character");
    buffer = (buffer << 5) | static_cast<uint32_t>(v);
    bits += 5;
    // Fewer than 8 bits are pending before each character, so one character completes at most one
    // byte. Old bits shift out of the top of `buffer` harmlessly.
    if (bits >= 8) {
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  // Five or more bits left mean a last character that added nothing to a byte, as with lengths 1,
  // 3 and 6. Otherwise the leftover must be zero: "my" decodes to 0x66, while "mz" leaves a 1 and
  // fails.
  if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) {
    return Fail("base32: invalid trailing bits");
  }
  return out;
}

void AppendBase64(std::string& out, std::span<const uint8_t> data, bool padding) {
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    // `n` holds 24 bits, so the top index needs no mask.
    char quad[4] = {kBase64Alphabet[n >> 18], kBase64Alphabet[(n >> 12) & 63],
                    kBase64Alphabet[(n >> 6) & 63], kBase64Alphabet[n & 63]};
    out.append(quad, 4);
  }
  size_t rest = data.size() - i;
  if (rest == 1) {
    uint32_t n = uint32_t{data[i]} << 16;
    out.push_back(kBase64Alphabet[n >> 18]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    if (padding) out.append("==");
  } else if (rest == 2) {
    uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out.push_back(kBase64Alphabet[n >> 18]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    out.push_back(kBase64Alphabet[(n >> 6) & 63]);
    if (padding) out.push_back('=');
  }
}

std::string Base64Encode(std::span<const uint8_t> data, bool padding) {
  std::string out;
  // Exact with padding and an upper bound without it: 4 bytes reserve 8 characters but take 6
  // unpadded.
  out.reserve((data.size() + 2) / 3 * 4);
  AppendBase64(out, data, padding);
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  static const auto table = ReverseTable(kBase64Alphabet);
  size_t end = text.size();
  // Padding is removed when the whole text is a multiple of four long, and at most two signs go.
  // In "TQ=" the sign stays and fails as an invalid character.
  if (end % 4 == 0 && end >= 4) {
    if (text[end - 1] == '=') --end;
    if (text[end - 1] == '=') --end;
  }
  std::string_view body = text.substr(0, end);
  // A lone last character carries 6 bits, too few for a byte.
  if (body.size() % 4 == 1) return Fail("base64: invalid length");
  std::string out;
  out.reserve(body.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : body) {
    int8_t v = table[static_cast<uint8_t>(c)];
    if (v < 0) return Fail("base64: invalid character");
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  // Two or four bits may be left. "TQ==" leaves four zero bits and yields one byte; "TR==" leaves
  // 0001 and is refused.
  if ((buffer & ((1u << bits) - 1)) != 0) return Fail("base64: invalid trailing bits");
  return out;
}

std::string Base58BtcEncode(std::span<const uint8_t> data) {
  size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // Leading zero bytes don't change the number's value, so they are counted apart and written as
  // one "1" each.
  std::vector<uint8_t> digits;  // base-58 digits, least significant first
  digits.reserve(data.size() * 138 / 100 + 1);
  for (size_t i = zeros; i < data.size(); ++i) {
    uint32_t carry = data[i];
    // Multiplies the number so far by 256 and adds the new byte. For 01 00 the digits go from [1]
    // to [24, 4], since 256 = 4 * 58 + 24, and come out reversed as "5R". The work grows with the
    // square of the input length.
    for (auto& d : digits) {
      carry += uint32_t{d} << 8;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58Alphabet[*it]);
  return out;
}

Result<std::string> Base58BtcDecode(std::string_view text) {
  static const auto table = ReverseTable(kBase58Alphabet);
  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  std::vector<uint8_t> bytes;  // least significant first
  for (size_t i = ones; i < text.size(); ++i) {
    int8_t v = table[static_cast<uint8_t>(text[i])];
    if (v < 0) return Fail("base58: invalid character");
    uint32_t carry = static_cast<uint32_t>(v);
    // The inverse step, times 58 plus the new digit: "5R" gives 4, then 4 * 58 + 24 = 256, stored
    // as [0, 1] and reversed to 01 00.
    for (auto& b : bytes) {
      carry += uint32_t{b} * 58;
      b = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  std::string out(ones, '\0');
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) out.push_back(static_cast<char>(*it));
  return out;
}

}  // namespace kelpo::atproto

// Text encodings of binary data: RFC 4648 base32 (lower case, no padding) and
// base64 (standard alphabet), and base58btc.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo::atproto {

std::string Base32LowerEncode(std::span<const uint8_t> data);
// The same, appended to `out`.
void AppendBase32Lower(std::string& out, std::span<const uint8_t> data);
// Accepts lower-case base32 without padding.
Result<std::string> Base32LowerDecode(std::string_view text);

std::string Base64Encode(std::span<const uint8_t> data, bool padding);
// Appends the encoding to `out` (the hot path of JSON writing).
void AppendBase64(std::string& out, std::span<const uint8_t> data, bool padding);
// Accepts the standard alphabet with or without trailing = padding.
Result<std::string> Base64Decode(std::string_view text);

std::string Base58BtcEncode(std::span<const uint8_t> data);
Result<std::string> Base58BtcDecode(std::string_view text);

}  // namespace kelpo::atproto

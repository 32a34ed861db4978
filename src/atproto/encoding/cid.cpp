// CID parsing, text form and hashing.
#include "atproto/encoding/cid.h"

#include <algorithm>
#include <cstring>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/sha256.h"
#include "atproto/encoding/varint.h"

namespace kelpo::atproto {

// Reads CIDs from bytes or text into a fixed inline array, builds them by hashing a block, and
// writes them back as text. ReadPrefix is the one binary parser: FromBytes adds the rule that
// nothing may follow, and Parse and TextOf both go through FromBytes. A v0 CID is a bare 34-byte
// SHA-256 multihash starting 12 20 (hex); a v1 CID is four varints (version, codec, hash code,
// digest length) and then the digest. The caller's consumed count is set only on success.
Result<Cid> Cid::ReadPrefix(std::span<const uint8_t> data, size_t& consumed) {
  Cid cid;
  if (data.size() >= 2 && data[0] == 0x12 && data[1] == 0x20) {
    if (data.size() < 34) return Fail("cid: truncated v0 cid");
    cid.version_ = 0;
    cid.codec_ = kCodecDagPb;
    cid.hashCode_ = kHashSha256;
    cid.digestOffset_ = 2;
    cid.size_ = 34;
    std::memcpy(cid.bytes_.data(), data.data(), 34);
    consumed = 34;
    return cid;
  }
  size_t pos = 0;
  auto version = ReadUvarint(data, pos);
  if (!version) return Wrap("cid: bad version", version.error());
  if (*version != 1) return Fail("cid: unsupported version " + std::to_string(*version));
  auto codec = ReadUvarint(data, pos);
  if (!codec) return Wrap("cid: bad codec", codec.error());
  auto hashCode = ReadUvarint(data, pos);
  if (!hashCode) return Wrap("cid: bad multihash code", hashCode.error());
  auto digestLen = ReadUvarint(data, pos);
  if (!digestLen) return Wrap("cid: bad multihash length", digestLen.error());
  // Comparing with what is left, rather than adding first, keeps a huge length from wrapping;
  // after this the sum in the next check cannot overflow.
  if (*digestLen > data.size() - pos) return Fail("cid: truncated digest");
  // Guards the copy into bytes_ and the narrowing of the offset and size to uint8_t.
  if (pos + *digestLen > kMaxBytes) return Fail("cid: too long");
  if (*hashCode == kHashSha256 && *digestLen != 32) return Fail("cid: bad sha-256 digest length");
  cid.version_ = 1;
  cid.codec_ = *codec;
  cid.hashCode_ = *hashCode;
  cid.digestOffset_ = static_cast<uint8_t>(pos);
  cid.size_ = static_cast<uint8_t>(pos + *digestLen);
  std::memcpy(cid.bytes_.data(), data.data(), cid.size_);
  consumed = cid.size_;
  return cid;
}

Result<Cid> Cid::FromBytes(std::span<const uint8_t> data) {
  size_t consumed = 0;
  auto cid = ReadPrefix(data, consumed);
  if (!cid) return cid;
  if (consumed != data.size()) return Fail("cid: trailing bytes after cid");
  return cid;
}

Result<Cid> Cid::Parse(std::string_view text) {
  // Limits the decoding work. The longest CID held, 72 bytes, takes 117 characters in base32 with
  // its "b", well below this bound of 144.
  if (text.size() > 2 * kMaxBytes) return Fail("cid: text too long");
  Result<std::string> bytes;
  if (text.size() == 46 && text.starts_with("Qm")) {
    bytes = Base58BtcDecode(text);
  } else if (text.starts_with("b")) {
    bytes = Base32LowerDecode(text.substr(1));
  } else {
    return Fail("cid: unsupported text form");
  }
  if (!bytes) return Wrap("cid", bytes.error());
  auto cid = FromBytes({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
  // Base32 text can decode to bytes starting 12 20, which ReadPrefix takes for v0; that version is
  // accepted only in its base58 form.
  if (cid && cid->version_ == 0 && text[0] == 'b') return Fail("cid: v0 cid in base32 form");
  return cid;
}

Cid Cid::Sha256(uint64_t codec, std::span<const uint8_t> block) {
  std::string prefix;
  AppendUvarint(prefix, 1);
  AppendUvarint(prefix, codec);
  // Both values are below 0x80, so one plain byte is also their varint form. With a one-byte codec
  // the prefix is 4 bytes and the CID 36.
  prefix.push_back(static_cast<char>(kHashSha256));
  prefix.push_back(32);
  Cid cid;
  cid.version_ = 1;
  cid.codec_ = codec;
  cid.hashCode_ = kHashSha256;
  std::memcpy(cid.bytes_.data(), prefix.data(), prefix.size());
  cid.digestOffset_ = static_cast<uint8_t>(prefix.size());
  const Sha256::Digest digest = Sha256::Of(block);
  std::memcpy(cid.bytes_.data() + prefix.size(), digest.data(), digest.size());
  cid.size_ = static_cast<uint8_t>(prefix.size() + 32);
  return cid;
}

std::string Cid::TextOf(std::span<const uint8_t> bytes) {
  auto cid = FromBytes(bytes);
  return cid ? cid->String() : std::string("<invalid cid>");
}

std::string Cid::String() const {
  std::string out;
  AppendString(out);
  return out;
}

void Cid::AppendString(std::string& out) const {
  // A default-constructed CID adds nothing, not even the "b" prefix.
  if (size_ == 0) return;
  if (version_ == 0) {
    out += Base58BtcEncode(Bytes());
  } else {
    out.push_back('b');
    AppendBase32Lower(out, Bytes());
  }
}

size_t HashCidBytes(std::span<const uint8_t> bytes) noexcept {
  // The tail of a digest is already uniformly distributed.
  uint64_t h = 1469598103934665603ull;
  // The length is mixed in with the last eight bytes. They are copied with memcpy because they may
  // be unaligned, and the result depends on the host's byte order.
  if (bytes.size() >= 8) {
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + bytes.size() - 8, 8);
    return static_cast<size_t>(tail ^ (bytes.size() * 0x9e3779b97f4a7c15ull));
  }
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return static_cast<size_t>(h);
}

}  // namespace kelpo::atproto

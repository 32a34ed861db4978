// Content identifiers (CIDv0 and CIDv1) in binary form, with their text form.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo::atproto {

inline constexpr uint64_t kCodecDagCbor = 0x71;
inline constexpr uint64_t kCodecRaw = 0x55;
inline constexpr uint64_t kCodecDagPb = 0x70;
inline constexpr uint64_t kHashSha256 = 0x12;

// A CID held by value (no allocation). The binary form is at most kMaxBytes long.
class Cid {
 public:
  static constexpr size_t kMaxBytes = 72;

  Cid() = default;

  // Parses one CID at the start of `data` and stores in `consumed` how many
  // bytes it took; the rest of `data` is not looked at.
  static Result<Cid> ReadPrefix(std::span<const uint8_t> data, size_t& consumed);
  // Parses `data` as exactly one CID.
  static Result<Cid> FromBytes(std::span<const uint8_t> data);
  // Parses the text form: "Qm..." base58btc for v0, "b" + base32 lower for v1.
  static Result<Cid> Parse(std::string_view text);
  // A CIDv1 with a SHA-256 multihash of `block`.
  static Cid Sha256(uint64_t codec, std::span<const uint8_t> block);

  bool Empty() const { return size_ == 0; }
  uint64_t Version() const { return version_; }
  uint64_t Codec() const { return codec_; }
  uint64_t HashCode() const { return hashCode_; }
  std::span<const uint8_t> Digest() const {
    return {bytes_.data() + digestOffset_, static_cast<size_t>(size_ - digestOffset_)};
  }
  std::span<const uint8_t> Bytes() const { return {bytes_.data(), size_}; }
  std::string String() const;
  void AppendString(std::string& out) const;
  // The text of the CID with these bytes, or "<invalid cid>" (for messages about links).
  static std::string TextOf(std::span<const uint8_t> bytes);

  bool operator==(const Cid& other) const {
    return size_ == other.size_ &&
           std::equal(bytes_.begin(), bytes_.begin() + size_, other.bytes_.begin());
  }

 private:
  std::array<uint8_t, kMaxBytes> bytes_{};
  uint8_t size_ = 0;
  uint8_t digestOffset_ = 0;
  uint8_t version_ = 0;
  uint64_t codec_ = 0;
  uint64_t hashCode_ = 0;
};

// Hash of a CID's binary form; the same for a Cid and for its bytes.
size_t HashCidBytes(std::span<const uint8_t> bytes) noexcept;

struct CidHash {
  size_t operator()(const Cid& cid) const noexcept { return HashCidBytes(cid.Bytes()); }
};

}  // namespace kelpo::atproto

template <>
struct std::hash<kelpo::atproto::Cid> : kelpo::atproto::CidHash {};

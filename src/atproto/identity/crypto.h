// Public keys of the two curves accounts sign with (NIST P-256 and secp256k1), read
// from their did:key, Multikey and legacy DID-document forms, and the verification of
// ECDSA signatures in the 64-byte compact form with low-S required, commit signatures
// included. The curve arithmetic is OpenSSL's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct evp_pkey_st;

namespace kelpo::atproto {

enum class Curve { P256, Secp256k1 };

// "P-256" or "secp256k1".
std::string_view CurveName(Curve curve);

inline constexpr std::string_view kMultikeyType = "Multikey";
inline constexpr std::string_view kLegacyK256Type = "EcdsaSecp256k1VerificationKey2019";
inline constexpr std::string_view kLegacyP256Type = "EcdsaSecp256r1VerificationKey2019";

// A validated public key (the point lies on its curve). Copies share the loaded key.
class PublicKey {
 public:
  // `point` is a SEC1 point, compressed (33 bytes) or uncompressed (65 bytes).
  static Result<PublicKey> FromPoint(Curve curve, std::span<const uint8_t> point);

  Curve GetCurve() const { return curve_; }
  // The 33-byte compressed point.
  const std::array<uint8_t, 33>& Compressed() const { return compressed_; }
  // "z" + base58btc(multicodec prefix + compressed point).
  std::string Multikey() const;
  // "did:key:" + Multikey().
  std::string DidKey() const;
  evp_pkey_st* Handle() const { return key_.get(); }

  bool operator==(const PublicKey& other) const {
    return curve_ == other.curve_ && compressed_ == other.compressed_;
  }

 private:
  Curve curve_ = Curve::P256;
  std::array<uint8_t, 33> compressed_{};
  std::shared_ptr<evp_pkey_st> key_;
};

// "z..." with a multicodec prefix (p256-pub 0x1200 or secp256k1-pub 0xe7) and a
// compressed point.
Result<PublicKey> ParseMultikey(std::string_view multibase);
// "did:key:z...".
Result<PublicKey> ParseDidKey(std::string_view didKey);
// The legacy DID-document forms: the curve comes from `type`, the key is "z" +
// base58btc of a bare SEC1 point (uncompressed or compressed) without codec prefix.
Result<PublicKey> ParseLegacyKey(std::string_view type, std::string_view multibase);
// A DID document's verification method of type Multikey or one of the legacy types.
Result<PublicKey> ParseVerificationMethodKey(std::string_view type, std::string_view multibase);

// ECDSA over SHA-256 of `message`. `signature` must be the 64-byte r||s form with
// 0 < r, s < n and s <= n/2 (low-S). The error names what failed: the length, the
// range, a high-S value, or a signature that does not match the key.
Result<void> VerifySignature(const PublicKey& key, std::span<const uint8_t> message,
                             std::span<const uint8_t> signature);

// The parts of a signed commit block that its signature covers.
struct CommitSigningInput {
  std::vector<uint8_t> unsignedBytes;  // the commit's DAG-CBOR without its sig entry
  std::vector<uint8_t> sig;
};

// Splits a canonical DAG-CBOR commit block (as the strict decoder accepts it) into
// its unsigned encoding and its signature: the sig entry is cut out and the map
// length lowered by one, which is the canonical encoding of the commit without sig.
Result<CommitSigningInput> SplitSignedCommit(std::span<const uint8_t> commitBlock);

// Verifies a commit block's signature with `key`; errors read "commit signature: ...".
Result<void> VerifyCommitSignature(std::span<const uint8_t> commitBlock, const PublicKey& key);

}  // namespace kelpo::atproto

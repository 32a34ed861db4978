// Key parsing and ECDSA verification through OpenSSL's EVP interfaces.
#include "atproto/identity/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstring>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/cbor.h"
#include "atproto/encoding/varint.h"

namespace kelpo::atproto {
namespace {

// Turns textual public keys into OpenSSL keys and checks ECDSA signatures over SHA-256 with them.
// A multibase text is decoded, its curve is taken from a varint prefix or from the method type,
// and PublicKey::FromPoint validates the point through LoadPoint. For a signed commit,
// SplitSignedCommit rebuilds the bytes without the sig entry and VerifySignature checks the
// signature against them. Failures come back as Result errors, with outer steps adding their
// context to the text.
constexpr uint64_t kCodecP256Pub = 0x1200;
constexpr uint64_t kCodecSecp256k1Pub = 0xe7;
constexpr std::string_view kDidKeyPrefix = "did:key:";

using Bytes32 = std::array<uint8_t, 32>;

// The group orders n and n/2 (rounded down), big-endian.
constexpr Bytes32 kP256Order = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                                0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
constexpr Bytes32 kP256HalfOrder = {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xDE, 0x73, 0x7D, 0x56, 0xD3, 0x8B,
                                    0xCF, 0x42, 0x79, 0xDC, 0xE5, 0x61, 0x7E, 0x31, 0x92, 0xA8};
constexpr Bytes32 kK256Order = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
constexpr Bytes32 kK256HalfOrder = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5D, 0x57, 0x6E, 0x73, 0x57, 0xA4,
                                    0x50, 0x1D, 0xDF, 0xE9, 0x2F, 0x46, 0x68, 0x1B, 0x20, 0xA0};

const char* GroupName(Curve curve) { return curve == Curve::P256 ? "prime256v1" : "secp256k1"; }

// Big-endian comparison of two 32-byte numbers.
int Compare(std::span<const uint8_t> a, const Bytes32& b) {
  // With equal lengths and the highest byte first, byte order is number order. a must hold at
  // least 32 bytes, which VerifySignature ensures by checking the signature's length first.
  return std::memcmp(a.data(), b.data(), b.size());
}

bool IsZero(std::span<const uint8_t> a) {
  return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// Loads a SEC1 point on `curve` as an EVP key; OpenSSL refuses a point off the curve.
Result<std::unique_ptr<EVP_PKEY, PkeyFree>> LoadPoint(Curve curve,
                                                      std::span<const uint8_t> point) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, GroupName(curve), 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                        point.size())) {
    return Fail("out of memory building a key");
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) {
    return Fail("out of memory building a key");
  }
  // EVP_PKEY_fromdata creates the key and stores it here; the unique_ptr below takes it over once
  // the call has succeeded.
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 || !raw) {
    return Fail(std::string("not a point on ") + std::string(CurveName(curve)));
  }
  std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
  // A second look at the finished key: the public check also covers rules on the point beyond its
  // being parsed.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    return Fail(std::string("not a point on ") + std::string(CurveName(curve)));
  }
  return key;
}

Result<std::string> DecodeBase58Multibase(std::string_view multibase) {
  if (multibase.empty() || multibase.front() != 'z') {
    return Fail("key is not base58btc multibase (does not start with 'z')");
  }
  // The leading 'z' only names the base and is not part of the encoded data.
  auto bytes = Base58BtcDecode(multibase.substr(1));
  if (!bytes) return Wrap("key", bytes.error());
  return bytes;
}

}  // namespace

std::string_view CurveName(Curve curve) { return curve == Curve::P256 ? "P-256" : "secp256k1"; }

Result<PublicKey> PublicKey::FromPoint(Curve curve, std::span<const uint8_t> point) {
  // The first byte of a compressed point gives the parity of Y, 02 for even and 03 for odd; 04
  // marks a point with X and Y in full. The size is tested first, so an empty span is not indexed.
  const bool compressed = point.size() == 33 && (point[0] == 0x02 || point[0] == 0x03);
  const bool uncompressed = point.size() == 65 && point[0] == 0x04;
  if (!compressed && !uncompressed) {
    return Fail("key is not a compressed (33 bytes) or uncompressed (65 bytes) point, got " +
                std::to_string(point.size()) + " bytes");
  }
  auto key = LoadPoint(curve, point);
  if (!key) return std::unexpected(key.error());
  PublicKey out;
  out.curve_ = curve;
  if (compressed) {
    std::copy(point.begin(), point.end(), out.compressed_.begin());
  } else {
    // The compressed form is X with the parity of Y in the first byte.
    out.compressed_[0] = (point[64] & 1) ? 0x03 : 0x02;
    // Bytes 1 to 32 of the 65 are X; Y fills 33 to 64, which is why the parity above comes from
    // byte 64.
    std::copy(point.begin() + 1, point.begin() + 33, out.compressed_.begin() + 1);
  }
  // Hands the key from the unique_ptr to a shared_ptr with the same deleter, so copies of a
  // PublicKey share one OpenSSL key.
  out.key_ = std::shared_ptr<evp_pkey_st>(key->release(), PkeyFree{});
  return out;
}

std::string PublicKey::Multikey() const {
  std::string raw;
  // The codec goes in as a varint: 0x1200 becomes the bytes 80 24 and 0xe7 becomes e7 01. Either
  // way two bytes precede the 33 of the point, the layout that ParseMultikey reads back.
  AppendUvarint(raw, curve_ == Curve::P256 ? kCodecP256Pub : kCodecSecp256k1Pub);
  raw.append(reinterpret_cast<const char*>(compressed_.data()), compressed_.size());
  return "z" + Base58BtcEncode(AsBytes(raw));
}

std::string PublicKey::DidKey() const { return std::string(kDidKeyPrefix) + Multikey(); }

Result<PublicKey> ParseMultikey(std::string_view multibase) {
  auto bytes = DecodeBase58Multibase(multibase);
  if (!bytes) return std::unexpected(bytes.error());
  auto data = AsBytes(*bytes);
  size_t pos = 0;
  auto codec = ReadUvarint(data, pos);
  if (!codec) return Wrap("key codec", codec.error());
  Curve curve;
  if (*codec == kCodecP256Pub) {
    curve = Curve::P256;
  } else if (*codec == kCodecSecp256k1Pub) {
    curve = Curve::Secp256k1;
  } else {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*codec));
    return Fail(std::string("unsupported key type (multicodec ") + hex + ")");
  }
  // ReadUvarint has moved pos past the codec, so the rest should be the point and nothing else.
  auto point = data.subspan(pos);
  // Stricter than FromPoint, which would also take the 65-byte form; that form is accepted from
  // legacy keys but not here.
  if (point.size() != 33) {
    return Fail("key is not a compressed point (33 bytes), got " + std::to_string(point.size()) +
                " bytes");
  }
  return PublicKey::FromPoint(curve, point);
}

Result<PublicKey> ParseDidKey(std::string_view didKey) {
  if (!didKey.starts_with(kDidKeyPrefix)) return Fail("not a did:key: " + std::string(didKey));
  return ParseMultikey(didKey.substr(kDidKeyPrefix.size()));
}

// The older method types carry no codec in the key, so the curve comes from the type name and all
// the decoded bytes are the point, compressed or not.
Result<PublicKey> ParseLegacyKey(std::string_view type, std::string_view multibase) {
  Curve curve;
  if (type == kLegacyK256Type) {
    curve = Curve::Secp256k1;
  } else if (type == kLegacyP256Type) {
    curve = Curve::P256;
  } else {
    return Fail("unsupported verification method type " + std::string(type));
  }
  auto bytes = DecodeBase58Multibase(multibase);
  if (!bytes) return std::unexpected(bytes.error());
  return PublicKey::FromPoint(curve, AsBytes(*bytes));
}

Result<PublicKey> ParseVerificationMethodKey(std::string_view type, std::string_view multibase) {
  if (type == kMultikeyType) return ParseMultikey(multibase);
  return ParseLegacyKey(type, multibase);
}

// Checks a raw 64-byte signature over message, which is passed unhashed because OpenSSL applies
// SHA-256 itself. The cheap tests of length and range come first; then r and s are repacked as
// DER, the form EVP_DigestVerify expects for ECDSA.
Result<void> VerifySignature(const PublicKey& key, std::span<const uint8_t> message,
                             std::span<const uint8_t> signature) {
  if (!key.Handle()) return Fail("no key");
  if (signature.size() != 64) {
    return Fail("signature is not 64 bytes (r||s), got " + std::to_string(signature.size()));
  }
  const auto r = signature.first(32);
  const auto s = signature.subspan(32);
  const bool p256 = key.GetCurve() == Curve::P256;
  const Bytes32& order = p256 ? kP256Order : kK256Order;
  // ECDSA defines r and s from 1 to n - 1, so zero, n itself and anything above are refused.
  if (IsZero(r) || IsZero(s) || Compare(r, order) >= 0 || Compare(s, order) >= 0) {
    return Fail("signature values out of range");
  }
  // If (r, s) verifies, so does (r, n - s). Accepting only the lower half leaves one valid form of
  // each signature; a value equal to the rounded-down half still passes.
  if (Compare(s, p256 ? kP256HalfOrder : kK256HalfOrder) > 0) {
    return Fail("high-S signature (not allowed)");
  }

  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* br = BN_bin2bn(r.data(), 32, nullptr);
  BIGNUM* bs = BN_bin2bn(s.data(), 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of both numbers when it succeeds, so they are freed by hand
  // only on this failure path; BN_free accepts null.
  if (!sig || !br || !bs || ECDSA_SIG_set0(sig.get(), br, bs) != 1) {
    BN_free(br);
    BN_free(bs);
    return Fail("out of memory verifying a signature");
  }
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_ECDSA_SIG allocates the buffer itself, and the caller must release
  // it with OPENSSL_free.
  int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return Fail("out of memory verifying a signature");
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(
      der, [](unsigned char* p) { OPENSSL_free(p); });

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.Handle()) != 1) {
    return Fail("cannot start signature verification");
  }
  int ok = EVP_DigestVerify(md.get(), der, static_cast<size_t>(derLength), message.data(),
                            message.size());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and may give a negative value for other
  // errors, so a plain truth test would let errors through. Everything but 1 gets this text.
  if (ok != 1) return Fail("signature does not match the " + std::string(CurveName(key.GetCurve())) +
                           " key " + key.DidKey());
  return {};
}

// Cuts the sig entry out of an encoded commit and keeps the other entries byte for byte. Copying
// instead of encoding anew means the signature is checked against the bytes as received, with
// their order unchanged.
Result<CommitSigningInput> SplitSignedCommit(std::span<const uint8_t> block) {
  CborReader reader(block);
  auto fields = reader.ReadMapHeader();
  if (!fields) return Wrap("invalid commit", fields.error());
  // The old map head ends here. It is left out of the copy because its entry count includes sig.
  const size_t bodyStart = reader.Pos();
  size_t sigStart = 0, sigEnd = 0;
  bool found = false;
  CommitSigningInput out;
  for (uint64_t i = 0; i < *fields; ++i) {
    // Taken before the key is read, so that the cut removes the key "sig" together with its value.
    const size_t entryStart = reader.Pos();
    auto key = reader.ReadText();
    if (!key) return Wrap("invalid commit", key.error());
    if (*key == "sig") {
      // Just one range is cut out below, so a second sig would remain in the bytes to be verified.
      if (found) return Fail("invalid commit: sig repeated");
      auto sig = reader.ReadBytes();
      if (!sig) return Wrap("invalid commit: sig", sig.error());
      out.sig.assign(sig->begin(), sig->end());
      sigStart = entryStart;
      sigEnd = reader.Pos();
      found = true;
    } else if (auto skipped = reader.Skip(kMaxCborNesting); !skipped) {
      return Wrap("invalid commit: " + std::string(*key), skipped.error());
    }
  }
  // The final copy runs to the end of the block, so bytes after the map would otherwise end up in
  // the signed content.
  if (!reader.AtEnd()) return Fail("invalid commit: trailing bytes");
  if (!found) return Fail("commit is not signed (no sig)");

  // The new map head, in shortest form.
  const uint64_t n = *fields - 1;
  auto& bytes = out.unsignedBytes;
  bytes.reserve(block.size());
  // Up to 23 entries the count sits in the head byte itself: a map of 6 fields leaves 5 and gives
  // a5. From 24 on it needs a byte of its own, so 25 fields give b8 18.
  if (n < 24) {
    bytes.push_back(static_cast<uint8_t>(0xa0 | n));
  } else if (n < 0x100) {
    bytes.insert(bytes.end(), {0xb8, static_cast<uint8_t>(n)});
  } else {
    return Fail("invalid commit: too many fields");
  }
  // Everything between the old head and sig, then everything after sig; either part may be empty,
  // depending on where sig stood.
  bytes.insert(bytes.end(), block.begin() + bodyStart, block.begin() + sigStart);
  bytes.insert(bytes.end(), block.begin() + sigEnd, block.end());
  return out;
}

// Joins the two steps and puts the same "commit signature" context on an error from either, so a
// malformed block and a wrong signature are told apart by the inner text.
Result<void> VerifyCommitSignature(std::span<const uint8_t> commitBlock, const PublicKey& key) {
  auto input = SplitSignedCommit(commitBlock);
  if (!input) return Wrap("commit signature", input.error());
  if (auto ok = VerifySignature(key, input->unsignedBytes, input->sig); !ok) {
    return Wrap("commit signature", ok.error());
  }
  return {};
}

}  // namespace kelpo::atproto

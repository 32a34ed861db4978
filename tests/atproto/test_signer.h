// A signer for tests: ECDSA keys from known private key bytes (OpenSSL does the curve
// arithmetic), compact r||s signatures in low-S or, on request, high-S form.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "atproto/identity/crypto.h"

namespace kelpo::atproto::testing {

// Turns a private scalar into a full key pair and signs messages with it, so tests can produce
// signatures that match a known public key. The constructor derives the public point once and
// stores it in two encodings, then builds the OpenSSL key from the same scalar and point. Signing
// uses that key for the ECDSA step and the curve group for its order, which decides between the
// two forms of s.
class TestSigner {
 public:
  TestSigner(Curve curve, std::span<const uint8_t> privateKey) : curve_(curve) {
    group_ = EC_GROUP_new_by_curve_name(curve == Curve::P256 ? NID_X9_62_prime256v1 : NID_secp256k1);
    priv_ = BN_bin2bn(privateKey.data(), static_cast<int>(privateKey.size()), nullptr);
    EC_POINT* pub = EC_POINT_new(group_);
    if (!group_ || !priv_ || !pub || EC_POINT_mul(group_, pub, priv_, nullptr, nullptr, nullptr) != 1)
      throw std::runtime_error("bad test key");
    // The uncompressed form is a tag byte plus two 32-byte coordinates, 65 bytes; the compressed
    // form keeps the tag and x only, 33 bytes.
    uncompressed_.resize(65);
    EC_POINT_point2oct(group_, pub, POINT_CONVERSION_UNCOMPRESSED, uncompressed_.data(), 65, nullptr);
    compressed_.resize(33);
    EC_POINT_point2oct(group_, pub, POINT_CONVERSION_COMPRESSED, compressed_.data(), 33, nullptr);
    EC_POINT_free(pub);

    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME,
                                    curve == Curve::P256 ? "prime256v1" : "secp256k1", 0);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv_);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, uncompressed_.data(), 65);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY_fromdata_init(ctx);
    if (EVP_PKEY_fromdata(ctx, &key_, EVP_PKEY_KEYPAIR, params) != 1) throw std::runtime_error("key");
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
  }
  ~TestSigner() {
    EVP_PKEY_free(key_);
    BN_free(priv_);
    EC_GROUP_free(group_);
  }
  // The destructor frees raw OpenSSL pointers, so a copy would free them twice.
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  const std::vector<uint8_t>& Uncompressed() const { return uncompressed_; }
  const std::vector<uint8_t>& CompressedPoint() const { return compressed_; }
  PublicKey Public() const { return *PublicKey::FromPoint(curve_, compressed_); }

  // ECDSA over SHA-256 of `message`, as 64 bytes r||s; low-S unless `highS`.
  std::vector<uint8_t> Sign(std::span<const uint8_t> message, bool highS = false) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key_);
    // With a null buffer this call only reports the maximum signature size; the second call signs
    // and sets the actual length, which can be shorter because DER integers vary in size.
    EVP_DigestSign(md, nullptr, &length, message.data(), message.size());
    std::vector<uint8_t> der(length);
    if (EVP_DigestSign(md, der.data(), &length, message.data(), message.size()) != 1)
      throw std::runtime_error("sign");
    EVP_MD_CTX_free(md);
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
    // r still belongs to sig, so sig is freed only after r is written out; s is duplicated because
    // it may be changed.
    const BIGNUM* r = ECDSA_SIG_get0_r(sig);
    BIGNUM* s = BN_dup(ECDSA_SIG_get0_s(sig));
    const BIGNUM* order = EC_GROUP_get0_order(group_);
    BIGNUM* half = BN_dup(order);
    BN_rshift1(half, half);
    // s and order - s both verify, and the order is odd, so exactly one is above half. With order
    // 23, half is 11: s = 15 becomes 8 by default, while s = 8 becomes 15 when highS is set.
    if ((BN_cmp(s, half) > 0) != highS) BN_sub(s, order, s);
    std::vector<uint8_t> out(64);
    // Padding keeps leading zeros, so r and s each fill 32 bytes even when the number is shorter.
    BN_bn2binpad(r, out.data(), 32);
    BN_bn2binpad(s, out.data() + 32, 32);
    BN_free(half);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return out;
  }

 private:
  Curve curve_;
  EC_GROUP* group_ = nullptr;
  BIGNUM* priv_ = nullptr;
  // Starts null so that EVP_PKEY_fromdata allocates the key.
  EVP_PKEY* key_ = nullptr;
  std::vector<uint8_t> uncompressed_;
  std::vector<uint8_t> compressed_;
};

}  // namespace kelpo::atproto::testing

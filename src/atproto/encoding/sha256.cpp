// SHA-256 on OpenSSL's EVP interface.
#include "atproto/encoding/sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace kelpo::atproto {

// Computes SHA-256 digests with an OpenSSL algorithm and context that live as long as the object.
// Hash covers a whole message and falls back to Of when a step fails, while Begin, Update and
// Finish take one in pieces. Both ways share the one context, so a Hash between Begin and Finish
// would disturb the message in progress.
struct Sha256::State {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool streaming = false;  // Begin succeeded and Finish has not run since
  ~State() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

Sha256::Sha256() : state_(new State) {}

Sha256::~Sha256() { delete state_; }

Sha256::Digest Sha256::Hash(std::span<const uint8_t> data) {
  Digest digest;
  unsigned int length = 0;
  if (state_->md && state_->ctx && EVP_DigestInit_ex2(state_->ctx, state_->md, nullptr) == 1 &&
      EVP_DigestUpdate(state_->ctx, data.data(), data.size()) == 1 &&
      EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) == 1 && length == kDigestBytes) {
    return digest;
  }
  return Of(data);
}

void Sha256::Begin() {
  state_->streaming = state_->md && state_->ctx &&
                      EVP_DigestInit_ex2(state_->ctx, state_->md, nullptr) == 1;
}

void Sha256::Update(std::span<const uint8_t> piece) {
  if (state_->streaming && EVP_DigestUpdate(state_->ctx, piece.data(), piece.size()) != 1) {
    // Update returns nothing, so a failed piece ends the stream here and Finish reports it as
    // zeros.
    state_->streaming = false;
  }
}

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  if (!state_->streaming || EVP_DigestFinal_ex(state_->ctx, digest.data(), &length) != 1 ||
      length != kDigestBytes) {
    digest.fill(0);
  }
  // A second Finish without a new Begin therefore gives zeros.
  state_->streaming = false;
  return digest;
}

Sha256::Digest Sha256::Of(std::span<const uint8_t> data) {
  Digest digest;
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

}  // namespace kelpo::atproto

// SHA-256, through OpenSSL. A Sha256 object keeps one digest context for many messages:
// fetching the algorithm once and reusing the context costs far less than the one-shot call
// for the short messages a repository is made of (blocks, MST keys).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelpo::atproto {

class Sha256 {
 public:
  static constexpr size_t kDigestBytes = 32;
  using Digest = std::array<uint8_t, kDigestBytes>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Digest Hash(std::span<const uint8_t> data);
  Digest Hash(std::string_view text) {
    return Hash(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  // One message given in pieces: Begin, Update for each piece in order, then Finish. A
  // context that could not be set up gives a digest of zeros, which no content has.
  void Begin();
  void Update(std::span<const uint8_t> piece);
  void Update(std::string_view piece) {
    Update(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
  }
  Digest Finish();

  // One message, without a context kept.
  static Digest Of(std::span<const uint8_t> data);
  static Digest Of(std::string_view text) {
    return Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

 private:
  struct State;
  State* state_;
};

}  // namespace kelpo::atproto

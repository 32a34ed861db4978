// SHA-256 over a message given in pieces: the same digest as the whole message at once, for
// any cut, and the context reusable afterwards.
#include "atproto/encoding/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace kelpo::atproto {
namespace {

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 5000; ++i) message += static_cast<char>('a' + i % 26);
  const Sha256::Digest whole = Sha256::Of(message);
  Sha256 sha;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4999}, message.size()}) {
    SCOPED_TRACE(cut);
    sha.Begin();
    sha.Update(std::string_view(message).substr(0, cut));
    sha.Update(std::string_view(message).substr(cut));
    EXPECT_EQ(sha.Finish(), whole);
  }
  // The empty message, and the one-shot form on the same context afterwards.
  sha.Begin();
  EXPECT_EQ(sha.Finish(), Sha256::Of(std::string_view()));
  EXPECT_EQ(sha.Hash(message), whole);
  // Finish without Begin gives no digest a content has.
  EXPECT_EQ(sha.Finish(), Sha256::Digest{});
}

}  // namespace
}  // namespace kelpo::atproto

// CAR v1 reading: the header, block order and repeats, hash checks, truncation.
#include "atproto/repo/car.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using namespace testing;  // NOLINT: the builder helpers

// Turns both outcomes into a string, so a test can compare success and failure alike. A good
// archive gives "<no error>", a refused one the message of its error.
std::string ErrorOf(const Bytes& car) {
  auto index = CarIndex::Build(car);
  return index ? std::string("<no error>") : index.error().message;
}

TEST(Car, IndexesBlocksInAnyOrderAndCountsRepeatsOnce) {
  Block a = MakeBlock(Map({{"a", Int(1)}}));
  Block b = MakeBlock(Map({{"b", Int(2)}}));
  Block raw = MakeBlock(Bytes{1, 2, 3}, kCodecRaw);
  // Four sections but three distinct CIDs: b comes first and last, and the root a is third, so
  // neither the root's position nor the repeat may change the count of 3.
  Bytes car = Car(a.cid, {b, raw, a, b});
  auto index = CarIndex::Build(car);
  ASSERT_TRUE(index) << index.error().message;
  ASSERT_EQ(index->Roots().size(), 1u);
  EXPECT_EQ(index->Roots()[0], a.cid);
  EXPECT_EQ(index->BlockCount(), 3u);
  for (const Block* blk : {&a, &b, &raw}) {
    auto data = index->Find(blk->cid);
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data->begin(), data->end()), blk->data);
  }
  EXPECT_FALSE(index->Find(CidOf(Bytes{9})));
}

TEST(Car, ManyBlocksAllFound) {
  std::vector<Block> blocks;
  // Each i gives a different map and so a different CID, which is why the count below must equal
  // the size of the vector.
  for (int i = 0; i < 5000; ++i) blocks.push_back(MakeBlock(Map({{"i", Int(i)}})));
  Bytes car = Car(blocks[0].cid, blocks);
  auto index = CarIndex::Build(car);
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->BlockCount(), blocks.size());
  for (const auto& b : blocks) {
    auto data = index->Find(b.cid);
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data->begin(), data->end()), b.data);
  }
}

TEST(Car, BlockWhoseBytesDoNotMatchItsCidIsRefused) {
  Block good = MakeBlock(Map({{"text", Text("hello")}}));
  Block bad = good;
  // The last byte is the "o" of "hello"; flipping 0x20 makes it "O". The length and the CBOR stay
  // valid, so the hash alone can tell the two blocks apart.
  bad.data.back() ^= 0x20;
  // The good copy comes first, so the CID is already known when the bad one is read. A repeated
  // block must still be hashed, not passed over as a duplicate.
  EXPECT_EQ(ErrorOf(Car(good.cid, {good, bad})), "block hash mismatch for " + good.cid.String());
}

TEST(Car, Version0CidsAreVerifiedToo) {
  Bytes data{0x0a, 0x02, 0x08, 0x01};
  Cid v1 = CidOf(data, kCodecDagPb);
  // A version 0 CID is a bare multihash: 0x12 for SHA-256, 0x20 for its 32 bytes, then the digest.
  // The digest is borrowed from the version 1 CID of the same data.
  Bytes v0bytes{0x12, 0x20};
  v0bytes.insert(v0bytes.end(), v1.Digest().begin(), v1.Digest().end());
  Cid v0 = *Cid::FromBytes(v0bytes);
  EXPECT_EQ(ErrorOf(Car(v0, {{v0, data}})), "<no error>");
  Bytes changed = data;
  changed[0] = 0;
  EXPECT_EQ(ErrorOf(Car(v0, {{v0, changed}})), "block hash mismatch for " + v0.String());
}

TEST(Car, EveryCutIsATruncationUnlessItFallsBetweenSections) {
  Block a = MakeBlock(Map({{"a", Text(std::string(200, 'a'))}}));
  Block b = MakeBlock(Map({{"b", Text(std::string(300, 'b'))}}));
  Bytes car = Car(a.cid, {a, b});
  Bytes header = CarHeader({a.cid});
  // Offsets where a whole section ends.
  size_t afterHeader = 1 + header.size();
  // The section length counts CID and data: 36 + 205 = 241 for this block. That is above 127, so
  // its varint takes two bytes, while the shorter header needs one.
  size_t afterA = afterHeader + 2 + a.cid.Bytes().size() + a.data.size();
  for (size_t cut = 0; cut < car.size(); ++cut) {
    Bytes prefix(car.begin(), car.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string error = ErrorOf(prefix);
    // A cut at these two offsets leaves a well-formed shorter archive, with no blocks or with a
    // alone. Nothing in the format announces how many sections follow, so the reader cannot tell.
    if (cut == afterHeader || cut == afterA) {
      EXPECT_EQ(error, "<no error>") << cut;
    } else {
      EXPECT_TRUE(error.starts_with("truncated CAR")) << cut << ": " << error;
    }
  }
  EXPECT_EQ(ErrorOf(car), "<no error>");
}

TEST(Car, HeaderAndSectionErrors) {
  Block a = MakeBlock(Map({}));
  auto withHeader = [&](const Bytes& header) { return Car(header, {a}); };
  Bytes zeroSection = Car(a.cid, {});
  zeroSection.push_back(0);
  Bytes identityHash = Car(a.cid, {});
  // Length 7 covers the CID alone: version 1, codec 0x71, hash code 0x00 (identity), digest length
  // 3 and "abc". The block's data is empty.
  identityHash.insert(identityHash.end(), {0x07, 0x01, 0x71, 0x00, 0x03, 'a', 'b', 'c'});
  // The length byte promises 127 header bytes and one follows.
  Bytes headerTooLong = {0x7f, 0xa0};
  Bytes badCid = Car(a.cid, {});
  // The section is complete at its stated 4 bytes, so the failure comes from parsing the CID and
  // not from a truncated file.
  badCid.insert(badCid.end(), {0x04, 0x02, 0x71, 0x12, 0x20});
  struct Case {
    const char* what;
    Bytes car;
    const char* error;
  };
  const Case cases[] = {
      {"empty file", {}, "truncated CAR: empty input"},
      {"header not a map", withHeader(Array({})), "invalid CAR header"},
      {"version 2", withHeader(Map({{"roots", Array({Link(a.cid)})}, {"version", Uint(2)}})),
       "unsupported CAR version 2"},
      {"no version", withHeader(Map({{"roots", Array({Link(a.cid)})}})), "no version"},
      {"no roots", withHeader(Map({{"version", Uint(1)}})), "no roots"},
      {"empty roots", withHeader(Map({{"roots", Array({})}, {"version", Uint(1)}})), "no roots"},
      {"root not a link", withHeader(Map({{"roots", Array({Text("x")})}, {"version", Uint(1)}})),
       "roots"},
      {"header with trailing bytes", withHeader(Cat({CarHeader({a.cid}), Uint(0)})), "trailing"},
      {"zero header length", Bytes{0x00}, "empty"},
      {"header longer than the file", headerTooLong, "truncated CAR: header"},
      {"empty section", zeroSection, "empty section"},
      {"identity-hash block", identityHash, "unsupported hash"},
      {"unparseable block cid", badCid, "block CID"},
  };
  for (const auto& c : cases) {
    std::string error = ErrorOf(c.car);
    // Matches a part of the message, so wording around the key phrase may change without breaking
    // a row.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace kelpo::atproto

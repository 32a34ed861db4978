// CIDs, varints and the base32/base64/base58 text encodings.
#include "atproto/encoding/cid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>
#include <vector>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/varint.h"
#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using testing::Bytes;

// Binary and text forms are checked in both directions: known vectors are encoded and decoded, and
// malformed input has to be refused, not repaired. The varint and base encoding tests come first
// because CIDs are made of these parts, and the CID tests then cover text, binary and hashing.
// That strictness leaves one accepted spelling for a value, apart from base64, where padding may
// be present or absent. AsBytes views the string's memory without copying it, so the string must
// outlive the span; a temporary lasts until the end of the full expression.
std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Varint, ReadsMinimalEncodingsAndRefusesOthers) {
  // value and used count only when ok is true; after a refusal the test does not look at the
  // position.
  struct Case {
    Bytes in;
    bool ok;
    uint64_t value;
    size_t used;
  };
  // ac 02 is 0x2c + 2 * 128 = 300, and the ff after it must stay unread, so used is 2. Nine bytes
  // carry 63 bits, the most that is accepted. 80 00 would be a second spelling of zero.
  const Case cases[] = {
      {{0x00}, true, 0, 1},
      {{0x7f}, true, 127, 1},
      {{0x80, 0x01}, true, 128, 2},
      {{0xac, 0x02, 0xff}, true, 300, 2},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}, true, (uint64_t{1} << 63) - 1, 9},
      {{}, false, 0, 0},
      {{0x80}, false, 0, 0},                                                        // truncated
      {{0x80, 0x00}, false, 0, 0},                                                  // padded zero
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, false, 0, 0},  // 2^63 and up
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    auto v = ReadUvarint(c.in, pos);
    ASSERT_EQ(v.has_value(), c.ok) << ::testing::PrintToString(c.in);
    if (c.ok) {
      EXPECT_EQ(*v, c.value);
      EXPECT_EQ(pos, c.used);
    }
  }
}

TEST(Varint, AppendReadsBack) {
  // 127 and 128 lie on either side of the step to two bytes, and 16384 is the first value that
  // needs three.
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{127}, uint64_t{128}, uint64_t{16384},
                     (uint64_t{1} << 63) - 1}) {
    std::string out;
    AppendUvarint(out, v);
    size_t pos = 0;
    auto back = ReadUvarint(AsBytes(out), pos);
    ASSERT_TRUE(back) << v;
    EXPECT_EQ(*back, v);
    // The position at the end shows that the writer added no byte the reader did not need.
    EXPECT_EQ(pos, out.size());
  }
}

TEST(Base64, Rfc4648VectorsWithAndWithoutPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, padded] : cases) {
    EXPECT_EQ(Base64Encode(AsBytes(plain), true), padded);
    // Without a '=' find returns npos, and substr then keeps the whole string, so unpadded rows
    // work as well.
    std::string unpadded = padded.substr(0, padded.find('='));
    EXPECT_EQ(Base64Encode(AsBytes(plain), false), unpadded);
    EXPECT_EQ(Base64Decode(padded).value_or("<error>"), plain);
    EXPECT_EQ(Base64Decode(unpadded).value_or("<error>"), plain);
  }
  // The bits of fb ff split into 62, 63 and 60, which reach the two characters in which the
  // standard and URL-safe alphabets differ.
  EXPECT_EQ(Base64Encode(Bytes{0xfb, 0xff}, false), "+/8");
  // "Zg=" has half its padding, "Z" holds only six bits, and "Zh==" leaves a set bit after its one
  // byte, where "Zg==" has zeros.
  for (const char* bad : {"Zg=", "Z", "Zm9v!", "Zh==", "Zm 9v"}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(Base32, RoundTripAndRefusals) {
  // Six bytes are 48 bits and ten characters hold 50, so the last character carries two spare bits
  // that must be zero.
  EXPECT_EQ(Base32LowerEncode(AsBytes("foobar")), "mzxw6ytboi");
  EXPECT_EQ(Base32LowerDecode("mzxw6ytboi").value_or("<error>"), "foobar");
  EXPECT_EQ(Base32LowerDecode("").value_or("<error>"), "");
  EXPECT_FALSE(Base32LowerDecode("MZXW6"));      // upper case
  EXPECT_FALSE(Base32LowerDecode("mzxw6ytb1"));  // '1' is not in the alphabet
  EXPECT_FALSE(Base32LowerDecode("mzxw7"));      // non-zero trailing bits
}

TEST(Base58, RoundTripKeepsLeadingZeros) {
  Bytes data{0, 0, 1, 2, 3, 255};
  std::string text = Base58BtcEncode(data);
  // Base58 treats the data as one big number, which would lose leading zeros, so each zero byte at
  // the front is written as a '1'.
  EXPECT_EQ(text.substr(0, 2), "11");
  auto back = Base58BtcDecode(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(Bytes(back->begin(), back->end()), data);
  EXPECT_EQ(Base58BtcEncode(AsBytes("hello world")), "StV1DL6CwTryKyV");
  // These four characters are left out of the base58 alphabet because they look alike.
  EXPECT_FALSE(Base58BtcDecode("0OIl"));
}

TEST(Cid, DataModelFixtureCidsAreTheSha256OfTheirBlocks) {
  auto path = testing::InteropDir() / "data-model" / "data-model-fixtures.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << testing::InteropMissing(path);
  auto fixtures = nlohmann::json::parse(in);
  ASSERT_FALSE(fixtures.empty());
  for (const auto& f : fixtures) {
    auto block = Base64Decode(f["cbor_base64"].get<std::string>());
    ASSERT_TRUE(block);
    Cid cid = Cid::Sha256(kCodecDagCbor, AsBytes(*block));
    EXPECT_EQ(cid.String(), f["cid"].get<std::string>());
    auto parsed = Cid::Parse(f["cid"].get<std::string>());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, cid);
    EXPECT_EQ(parsed->Version(), 1u);
    EXPECT_EQ(parsed->Codec(), kCodecDagCbor);
    EXPECT_EQ(parsed->HashCode(), kHashSha256);
    // One byte each for version, codec, hash code and digest length, then the 32 bytes of the
    // digest.
    EXPECT_EQ(parsed->Bytes().size(), 36u);
  }
}

TEST(Cid, ParsesVersion0AndVersion1TextForms) {
  auto v0 = Cid::Parse("QmbWqxBEKC3P8tqsKc98xmWNzrzDtRLMiMPL8wBuTGsMnR");
  ASSERT_TRUE(v0) << v0.error().message;
  EXPECT_EQ(v0->Version(), 0u);
  EXPECT_EQ(v0->Codec(), kCodecDagPb);
  // Version 0 is the bare hash, 12 20 and 32 digest bytes. It has no codec field, so DAG-PB is
  // implied.
  EXPECT_EQ(v0->Bytes().size(), 34u);
  EXPECT_EQ(v0->String(), "QmbWqxBEKC3P8tqsKc98xmWNzrzDtRLMiMPL8wBuTGsMnR");

  auto raw = Cid::Parse("bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->Codec(), kCodecRaw);
  EXPECT_EQ(raw->String(), "bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity");
}

TEST(Cid, InteropCidStrings) {
  auto dir = testing::InteropDir() / "syntax";
  std::ifstream valid(dir / "cid_syntax_valid.txt"), invalid(dir / "cid_syntax_invalid.txt");
  ASSERT_TRUE(valid && invalid) << testing::InteropMissing(dir / "cid_syntax_*.txt");
  std::string line;
  int checked = 0;
  // Only the base32 ("b") form is ours to read; other multibases are refused.
  while (std::getline(valid, line)) {
    if (line.empty() || line[0] == '#' || line[0] != 'b') continue;
    auto cid = Cid::Parse(line);
    ASSERT_TRUE(cid) << line << ": " << cid.error().message;
    EXPECT_EQ(cid->String(), line);
    ++checked;
  }
  // Without this count, a file with no base32 lines would pass with nothing tested.
  EXPECT_GT(checked, 0);
  while (std::getline(invalid, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.starts_with("Qm")) continue;  // CIDv0: refused as a record value, readable in a CAR
    EXPECT_FALSE(Cid::Parse(line)) << "'" << line << "'";
  }
}

TEST(Cid, ReadPrefixRefusesBrokenBinaryForms) {
  Cid good = Cid::Sha256(kCodecDagCbor, Bytes{1, 2, 3});
  Bytes bytes(good.Bytes().begin(), good.Bytes().end());

  Bytes withTail = bytes;
  withTail.push_back(0x99);
  size_t used = 0;
  // ReadPrefix stops after the CID and reports its size, as needed where block data follows
  // directly. FromBytes below wants the CID to fill its input.
  auto prefix = Cid::ReadPrefix(withTail, used);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(used, 36u);
  EXPECT_EQ(*prefix, good);
  EXPECT_FALSE(Cid::FromBytes(withTail));  // trailing byte

  struct Case {
    const char* what;
    Bytes in;
  };
  Bytes shortDigest(bytes.begin(), bytes.end() - 1);
  Bytes version2 = bytes;
  version2[0] = 2;
  // The length byte says 16 and 16 bytes do follow, so the form is consistent in itself; only the
  // rule that SHA-256 has 32 bytes can refuse it.
  Bytes wrongLength = {0x01, 0x71, 0x12, 0x10};
  wrongLength.insert(wrongLength.end(), 16, 0xaa);
  Bytes v0Short = {0x12, 0x20, 1, 2, 3};
  // f1 00 is the codec 0x71 spread over two varint bytes. The rest is complete, so the padding
  // alone must cause the refusal.
  Bytes paddedCodec = {0x01, 0xf1, 0x00, 0x12, 0x20};
  paddedCodec.insert(paddedCodec.end(), 32, 0);
  const Case cases[] = {
      {"empty", {}},
      {"truncated digest", shortDigest},
      {"version 2", version2},
      {"sha-256 with a 16-byte digest", wrongLength},
      {"truncated v0", v0Short},
      {"padded codec varint", paddedCodec},
  };
  for (const auto& c : cases) EXPECT_FALSE(Cid::FromBytes(c.in)) << c.what;
}

TEST(Cid, HashAgreesWithEqualityForUseAsKey) {
  std::unordered_set<Cid> set;
  for (uint8_t i = 0; i < 100; ++i) set.insert(Cid::Sha256(kCodecDagCbor, Bytes{i}));
  EXPECT_EQ(set.size(), 100u);
  EXPECT_TRUE(set.contains(Cid::Sha256(kCodecDagCbor, Bytes{42})));
  // The digest is the same as in the line above and only the codec differs, so the codec has to
  // take part in equality.
  EXPECT_FALSE(set.contains(Cid::Sha256(kCodecRaw, Bytes{42})));
}

}  // namespace
}  // namespace kelpo::atproto

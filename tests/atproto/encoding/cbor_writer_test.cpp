// The canonical DAG-CBOR writer: the interop vectors byte for byte, shortest heads at
// every boundary, canonical key order, and round trips through the strict reader.
#include "atproto/encoding/cbor_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using nlohmann::json;

// Encoding is tested along two paths: CborWriter called item by item, and whole JSON values passed
// to EncodeDataModelJson or EncodeRecordJson. Results are compared as hex, as CIDs, or by reading
// them back with the strict decoder, so writer and reader have to agree on one canonical form.
// Refusals are matched by part of the message, which often names the path to the bad value. HexOf
// prints two lower-case digits for a byte with no separators, the form the expected strings use.
std::string HexOf(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// A file that cannot be opened gives a JSON null, which callers must test for before looping: a
// loop over null runs zero times and would pass. Malformed JSON throws from parse instead.
json LoadFixture(const char* name) {
  std::ifstream in(testing::InteropDir() / "data-model" / name);
  if (!in) return nullptr;
  return json::parse(in);
}

TEST(CborWriter, InteropFixturesEncodeToTheirBytesAndCid) {
  json fixtures = LoadFixture("data-model-fixtures.json");
  ASSERT_FALSE(fixtures.is_null())
      << testing::InteropMissing(testing::InteropDir() / "data-model" / "data-model-fixtures.json");
  for (const auto& f : fixtures) {
    auto expected = Base64Decode(f["cbor_base64"].get<std::string>());
    ASSERT_TRUE(expected);
    auto bytes = EncodeRecordJson(f["json"]);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *expected);
    // The CID is a hash of the encoded bytes, so a single differing byte would change it.
    EXPECT_EQ(Cid::Sha256(kCodecDagCbor, *bytes).String(), f["cid"].get<std::string>());
  }
}

TEST(CborWriter, InteropValidAndInvalidRecords) {
  json valid = LoadFixture("data-model-valid.json");
  json invalid = LoadFixture("data-model-invalid.json");
  ASSERT_FALSE(valid.is_null() || invalid.is_null())
      << testing::InteropMissing(testing::InteropDir() / "data-model" / "data-model-*.json");
  for (const auto& f : valid) {
    auto bytes = EncodeRecordJson(f["json"]);
    ASSERT_TRUE(bytes) << f["note"] << ": " << bytes.error().message;
    // What we write, the strict reader takes back to the same value.
    auto back = DecodeRecord(*bytes);
    ASSERT_TRUE(back) << f["note"] << ": " << back.error().message;
    // The JSON comparison ignores the order in which members were written, so only the values have
    // to survive.
    EXPECT_EQ(*back, f["json"]) << f["note"];
  }
  for (const auto& f : invalid) {
    EXPECT_FALSE(EncodeRecordJson(f["json"])) << f["note"];
  }
}

// The values sit on both sides of each change in head size: 23 still fits in the first byte (17),
// 24 needs one more (18 18). Negatives shift by one because -1 - n is stored, so -24 is the last
// short one (37) and -25 becomes 38 18.
TEST(CborWriter, HeadsTakeTheShortestFormAtEveryBoundary) {
  struct Case {
    int64_t value;
    const char* hex;
  } cases[] = {
      {0, "00"},
      {23, "17"},
      {24, "1818"},
      {255, "18ff"},
      {256, "190100"},
      {65535, "19ffff"},
      {65536, "1a00010000"},
      {4294967295, "1affffffff"},
      {4294967296, "1b0000000100000000"},
      {std::numeric_limits<int64_t>::max(), "1b7fffffffffffffff"},
      {-1, "20"},
      {-24, "37"},
      {-25, "3818"},
      {-256, "38ff"},
      {-257, "390100"},
      {std::numeric_limits<int64_t>::min(), "3b7fffffffffffffff"},
  };
  for (const auto& c : cases) {
    CborWriter w;
    w.Int(c.value);
    EXPECT_EQ(HexOf(w.Data()), c.hex) << c.value;
    // The JSON path must choose the same head as the direct call, and the strict reader, which
    // refuses padded integers, must take it back.
    auto viaJson = EncodeDataModelJson(json(c.value));
    ASSERT_TRUE(viaJson);
    EXPECT_EQ(HexOf(*viaJson), c.hex) << c.value;
    CborReader r(*viaJson);
    auto back = r.ReadInt();
    ASSERT_TRUE(back) << c.value << ": " << back.error().message;
    EXPECT_EQ(*back, c.value);
  }
  // Lengths follow the same rule for every major type.
  CborWriter w;
  // Only the head is compared: four hex digits are the two bytes 78 18, a text of 24 bytes. The
  // byte string below needs three, 59 01 00 for 256.
  w.Text(std::string(24, 'x'));
  EXPECT_EQ(HexOf(w.Data()).substr(0, 4), "7818");
  CborWriter b;
  b.Bytes(std::vector<uint8_t>(256, 0));
  EXPECT_EQ(HexOf(b.Data()).substr(0, 6), "590100");
}

TEST(CborWriter, MapKeysInCanonicalOrderAndSimpleValuesAndLinks) {
  auto bytes = EncodeDataModelJson(json::parse(
      R"({"aa":true,"b":false,"B":null,"ccc":[],"a":{"$link":"bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"}})"));
  ASSERT_TRUE(bytes) << bytes.error().message;
  // a5; "B" null; "a" link; "b" false; "aa" true; "ccc" [].
  auto empty = Cid::Parse("bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm").value();
  // Length decides before the bytes do, so B, a and b precede "aa" and "ccc". The link is d8 2a,
  // then 58 25 for 37 bytes: the zero byte and the 36 of the CID.
  EXPECT_EQ(HexOf(*bytes), "a5" "6142f6" "6161d82a582500" + HexOf(empty.Bytes()) +
                               "6162f4" "626161f5" "6363636380");
  // The empty MST node, written by hand, has the CID the format's notes give.
  CborWriter w;
  // The header writes only the count. The caller must follow it with exactly two key and value
  // pairs, already in canonical order.
  w.MapHeader(2);
  w.Text("e");
  w.ArrayHeader(0);
  w.Text("l");
  w.Null();
  EXPECT_EQ(HexOf(w.Data()), "a2616580616cf6");
  EXPECT_EQ(Cid::Sha256(kCodecDagCbor, w.Data()).String(),
            "bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm");
}

TEST(CborWriter, RoundTripsThroughTheStrictReader) {
  // The texts cover escaped characters including a surrogate pair, nested arrays, empty bytes and
  // an empty object, a typed record, and a blob.
  const char* values[] = {
      R"({"text":"a~\u00f6\u2f58\ud83d\ude00","n":-9007199254740991,"deep":[[[{"x":[1,[2]]}]]]})",
      R"({"bytes":{"$bytes":"AAEC"},"empty":{"$bytes":""},"obj":{}})",
      R"({"$type":"app.bsky.feed.post","text":"hi","createdAt":"2024-01-01T00:00:00Z"})",
      R"({"b":{"$type":"blob","ref":{"$link":"bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity"},"mimeType":"image/png","size":1}})",
  };
  for (const char* text : values) {
    json value = json::parse(text);
    auto bytes = EncodeRecordJson(value);
    ASSERT_TRUE(bytes) << text << ": " << bytes.error().message;
    auto back = RecordToJson(*bytes);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(json::parse(*back), value) << text;
    // Encoding is deterministic: the same value always gives the same bytes.
    EXPECT_EQ(EncodeRecordJson(json::parse(*back)).value(), *bytes);
  }
}

TEST(CborWriter, RefusesWhatTheDataModelCannotHold) {
  struct Case {
    json value;
    const char* message;  // part of the error text
  } cases[] = {
      {json::parse(R"({"a":1.5})"), "a: floats are not allowed"},
      {json{{"a", std::nan("")}}, "a: floats are not allowed"},
      {json{{"a", std::numeric_limits<double>::infinity()}}, "floats"},
      {json{{"a", 1e19}}, "floats"},
      {json{{"a", std::numeric_limits<uint64_t>::max()}}, "a: integer out of the signed 64-bit range"},
      {json::parse(R"({"x":[0,{"$link":"nope"}]})"), "x[1]"},
      {json::parse(R"({"x":{"$bytes":"!!"}})"), "x"},
      {json::parse(R"({"x":{"$bytes":"AA","y":1}})"), "x: $bytes object with other members"},
      {json::parse(R"({"x":{"$link":5}})"), "x: $link is not a string"},
      {json::parse(R"({"x":{"$type":""}})"), "x: $type must be a non-empty string"},
      {json{{"t", std::string("\xff")}}, "t: text is not valid UTF-8"},
      {json{{std::string("\xc3"), 1}}, "key is not valid UTF-8"},
      {json::parse(R"({"b":{"$type":"blob","ref":{"$link":"bafyreie5737gdxlw5i64vzichcalba3z2v5n6icifvx5xytvske7mr3hpm"},"mimeType":"a/b","size":1}})"),
       "b: blob ref is not a raw CID"},
  };
  for (const auto& c : cases) {
    auto r = EncodeDataModelJson(c.value);
    ASSERT_FALSE(r) << c.message;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
  json deep = 1;
  // json::array makes the wrapping explicit, so each pass adds one level and 200 are nested in the
  // end.
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  EXPECT_FALSE(EncodeDataModelJson(deep));
  // An empty array can be encoded as a value, as "ccc" shows above, but a record has to be an
  // object.
  EXPECT_FALSE(EncodeRecordJson(json::array()));
  // A whole-valued float is the integer it names.
  EXPECT_EQ(HexOf(EncodeDataModelJson(json(123.0)).value()), "187b");
}

}  // namespace
}  // namespace kelpo::atproto

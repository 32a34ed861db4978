// The strict DAG-CBOR reader and the data model's JSON form: interop vectors,
// the refusals of strict decoding and the record limits.
#include "atproto/encoding/cbor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/cbor_builder.h"

namespace kelpo::atproto {
namespace {

using namespace testing;  // NOLINT: the builder helpers

// The tests feed hand-made CBOR to the record decoder and compare either the exact JSON text or a
// part of the error message. CheckRecord, which gives no text, runs on many of the same bytes and
// has to agree with RecordToJson. The last test drives CborReader directly to see where Skip
// leaves it. Hex turns digit pairs into bytes and passes over other characters, so the spaces in
// the tables only separate bytes. It knows lower-case digits only, and an odd last digit is
// dropped.
Bytes Hex(std::string_view hex) {
  Bytes out;
  int nibble = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

// CBOR's 64-bit float is the byte fb and then the IEEE bits, highest byte first: 1.5 gives fb 3f
// f8 and six zero bytes. The memcpy reads the bits without breaking aliasing rules.
Bytes Float64(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  Bytes out{0xfb};
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return out;
}

// An error is folded into the returned string, so a failed comparison prints the decoder's message
// beside the expected JSON.
std::string JsonOf(const Bytes& cbor) {
  auto r = RecordToJson(cbor);
  return r ? *r : "ERROR: " + r.error().message;
}

TEST(DataModelJson, InteropFixturesDecodeToTheirJson) {
  auto path = InteropDir() / "data-model" / "data-model-fixtures.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << InteropMissing(path);
  auto fixtures = nlohmann::json::parse(in);
  // The exact-text checks further down index fixtures 0 and 1, so a changed fixture file should
  // stop the test here.
  ASSERT_EQ(fixtures.size(), 3u);
  for (const auto& f : fixtures) {
    auto block = Base64Decode(f["cbor_base64"].get<std::string>());
    ASSERT_TRUE(block);
    auto text = RecordToJson({reinterpret_cast<const uint8_t*>(block->data()), block->size()});
    ASSERT_TRUE(text) << text.error().message;
    // Both sides are parsed values, so this comparison does not see member order. The text
    // comparisons after the loop do.
    EXPECT_EQ(nlohmann::json::parse(*text), f["json"]);
  }
  // Exact texts: sorted members (the dump of nlohmann::json), and the blob's own member order.
  auto first = Base64Decode(fixtures[0]["cbor_base64"].get<std::string>());
  EXPECT_EQ(JsonOf(Bytes(first->begin(), first->end())), fixtures[0]["json"].dump());
  auto second = Base64Decode(fixtures[1]["cbor_base64"].get<std::string>());
  // Inside the blob, ref stands before mimeType, which bytewise sorting would reverse. The outer
  // members a, b and c are still sorted.
  EXPECT_EQ(
      JsonOf(Bytes(second->begin(), second->end())),
      R"({"a":{"$link":"bafyreidfayvfuwqa7qlnopdjiqrxzs6blmoeu4rujcjtnci5beludirz2a"},)"
      R"("b":{"$bytes":"nFERjvLLiw9qm45JrqH9QTzyC2Lu1Xb4ne6+sBrCzI0"},)"
      R"("c":{"$type":"blob","ref":{"$link":"bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity"},)"
      R"("mimeType":"image/jpeg","size":10000}})");
}

TEST(DataModelJson, MembersComeOutInBytewiseOrderNotCborOrder) {
  // DAG-CBOR puts shorter keys first: "b", "aa", "createdAt"; JSON wants "aa", "b", "createdAt".
  Bytes record = Map({{"b", Int(1)}, {"aa", Int(2)}, {"createdAt", Text("x")}, {"B", Int(3)}});
  // Upper case sorts first because 'B' is 0x42 and 'a' is 0x61.
  EXPECT_EQ(JsonOf(record), R"({"B":3,"aa":2,"b":1,"createdAt":"x"})");
  Bytes nested =
      Map({{"z", Map({{"yy", Int(1)}, {"x", Array({Map({{"bb", Null()}, {"a", Null()}})})}})}});
  // Sorting applies at every depth here, including a map that sits inside an array: "x" moves
  // before "yy" one way, "a" before "bb" the other.
  EXPECT_EQ(JsonOf(nested), R"({"z":{"x":[{"a":null,"bb":null}],"yy":1}})");
}

TEST(DataModelJson, ValuesOfEveryKind) {
  Cid link = Cid::Sha256(kCodecDagCbor, Bytes{1});
  // The smallest int64 is written as a subtraction because its digits alone do not fit a signed
  // 64-bit literal. The "legacy" member has cid and mimeType but no $type, so it must pass through
  // as an ordinary map.
  Bytes record = Map({
      {"t", Bool(true)},
      {"f", Bool(false)},
      {"n", Null()},
      {"i", Int(-9223372036854775807 - 1)},
      {"u", Uint(9223372036854775807ull)},
      {"by", Blob(Bytes{0, 1, 2, 3, 250, 251, 252})},
      {"e", Blob({})},
      {"l", Link(link)},
      {"a", Array({})},
      {"m", Map({})},
      {"w", Float64(2.0)},
      {"z", Float64(-0.0)},
      {"legacy", Map({{"cid", Text("bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity")},
                      {"mimeType", Text("image/png")}})},
  });
  // Bytes come out as base64 without padding, so the seven bytes of "by" take ten characters. The
  // whole-valued floats turn into integers: 2.0 prints as 2, and -0.0 prints as 0 without its
  // sign.
  EXPECT_EQ(
      JsonOf(record),
      R"({"a":[],"by":{"$bytes":"AAECA/r7/A"},"e":{"$bytes":""},"f":false,)"
      R"("i":-9223372036854775808,"l":{"$link":")" +
          link.String() +
          R"("},"legacy":{"cid":"bafkreiccldh766hwcnuxnf2wh6jgzepf2nlu2lvcllt63eww5p6chi4ity",)"
          R"("mimeType":"image/png"},"m":{},"n":null,"t":true,"u":9223372036854775807,"w":2,"z":0})");
}

TEST(DataModelJson, StringsAreEscapedAsNlohmannDumpsThem) {
  std::string all;
  // Codes 1 to 127 cover the control characters, quote, backslash and DEL. The two characters
  // added after the loop take two and four bytes in UTF-8, and the dump leaves them unescaped.
  for (int c = 1; c < 128; ++c) all.push_back(static_cast<char>(c));
  all += "\xc3\xa9 \xf0\x9f\x90\x99";
  std::string out;
  AppendJsonString(out, all);
  EXPECT_EQ(out, nlohmann::json(all).dump());
  // The same text goes through the record path too, so the decoder and the bare escaping function
  // cannot drift apart.
  EXPECT_EQ(JsonOf(Map({{"s", Text(all)}})), "{\"s\":" + nlohmann::json(all).dump() + "}");
}

TEST(DataModelJson, StrictDecodingRefusals) {
  struct Case {
    const char* what;
    Bytes cbor;
    const char* error;  // a part of the error text
  };
  Bytes deep;
  // The first pass wraps null, giving {"a":null}, and the next wraps that again, until 200 maps
  // are nested.
  for (int i = 0; i < 200; ++i) deep = Map({{"a", deep.empty() ? Null() : deep}});
  // Reading one row: in a1 61 61 18 05, a1 is a map of one, 61 61 the key "a", and 18 05 the
  // number 5 in a separate byte although it fits in the head. The rows with huge counts declare
  // items that never come, so the decoder has to fail on missing data and not act on the count.
  // The 2^63 rows are one past the largest int64.
  const Case cases[] = {
      {"indefinite map", Hex("bf ff"), "indefinite"},
      {"indefinite text value", Hex("a1 61 61 7f ff"), "indefinite"},
      {"padded integer", Hex("a1 61 61 18 05"), "shortest"},
      {"padded length", Hex("a1 78 01 61 01"), "shortest"},
      {"keys out of order", Hex("a2 61 62 01 61 61 02"), "out of order"},
      {"longer key first", Map({{"aa", Int(1)}, {"b", Int(2)}}, true), "out of order"},
      {"duplicate key", Hex("a2 61 61 01 61 61 02"), "duplicate"},
      {"integer key", Hex("a1 01 02"), "not a text"},
      {"other tag", Hex("a1 61 61 c1 01"), "unsupported tag"},
      {"undefined", Hex("a1 61 61 f7"), "undefined"},
      {"simple value", Hex("a1 61 61 f0"), "simple value"},
      {"half float", Hex("a1 61 61 f9 3c 00"), "64-bit"},
      {"single float", Hex("a1 61 61 fa 3f 80 00 00"), "64-bit"},
      {"fraction", Map({{"n", Float64(1.5)}}), "not an integer"},
      {"NaN", Map({{"n", Float64(std::nan(""))}}), "not finite"},
      {"infinity", Map({{"n", Float64(INFINITY)}}), "not finite"},
      {"float beyond int64", Map({{"n", Float64(1e300)}}), "out of range"},
      {"float 2^63", Map({{"n", Float64(9223372036854775808.0)}}), "out of range"},
      {"uint 2^63", Hex("a1 61 61 1b 80 00 00 00 00 00 00 00"), "out of range"},
      {"negative below -2^63", Hex("a1 61 61 3b 80 00 00 00 00 00 00 00"), "out of range"},
      {"bad UTF-8 value", Hex("a1 61 61 62 c3 28"), "UTF-8"},
      {"surrogate in UTF-8", Hex("a1 61 61 63 ed a0 80"), "UTF-8"},
      {"overlong UTF-8 key", Hex("a1 62 c0 af 01"), "UTF-8"},
      {"trailing bytes", Hex("a0 00"), "trailing"},
      {"truncated text", Hex("a1 61 61 63 61"), "end of data"},
      {"huge array count", Hex("a1 61 61 9b ff ff ff ff ff ff ff ff"), "end of data"},
      {"huge map count", Hex("bb 7f ff ff ff ff ff ff ff"), "end of data"},
      {"top-level array", Hex("80"), "not a map"},
      {"empty input", {}, "not a map"},
      {"link without zero byte", Cat({Hex("a1 61 61 d8 2a 42"), Hex("01 71")}), "leading zero"},
      {"link to garbage", Cat({Hex("a1 61 61 d8 2a 43"), Hex("00 01 71")}), "invalid link"},
      {"tag on a text", Hex("a1 61 61 d8 2a 61 61"), "byte string"},
      {"$type not text", Map({{"$type", Int(1)}}), "$type"},
      {"$type empty", Map({{"$type", Text("")}}), "$type"},
      {"$type null", Map({{"$type", Null()}}), "$type"},
      {"blob with text size",
       Map({{"$type", Text("blob")},
            {"ref", Link(Cid::Sha256(kCodecRaw, Bytes{1}))},
            {"mimeType", Text("image/png")},
            {"size", Text("10")}}),
       "invalid blob"},
      {"blob without ref",
       Map({{"$type", Text("blob")}, {"mimeType", Text("image/png")}, {"size", Int(10)}}),
       "invalid blob"},
      {"blob with extra member",
       Map({{"$type", Text("blob")},
            {"ref", Link(Cid::Sha256(kCodecRaw, Bytes{1}))},
            {"mimeType", Text("image/png")},
            {"size", Int(10)},
            {"x", Int(1)}}),
       "invalid blob"},
      {"deep nesting", deep, "nesting"},
  };
  for (const auto& c : cases) {
    auto r = RecordToJson(c.cbor);
    // The streamed *r is evaluated only when the assertion fails, and then r does hold a value.
    ASSERT_FALSE(r) << c.what << " decoded to " << *r;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos)
        << c.what << ": " << r.error().message;
    // The check without text refuses the same bytes with the same words.
    auto checked = CheckRecord(c.cbor);
    ASSERT_FALSE(checked) << c.what;
    // Equal messages, not just two refusals, show that both functions apply the same checks in the
    // same order.
    EXPECT_EQ(checked.error().message, r.error().message) << c.what;
  }
  // Of two faults, both name the one the writer meets first: values go in bytewise key
  // order ("aa" before "b"), not in the CBOR's length-first order.
  Bytes twoFaults = Map({{"b", Float64(1.5)}, {"aa", Float64(INFINITY)}});
  ASSERT_FALSE(RecordToJson(twoFaults));
  // The CBOR holds "b" with 1.5 first, which alone would give "not an integer". Hearing about the
  // infinity shows that "aa" was visited first.
  EXPECT_NE(RecordToJson(twoFaults).error().message.find("not finite"), std::string::npos);
  EXPECT_EQ(CheckRecord(twoFaults).error().message, RecordToJson(twoFaults).error().message);
  // The text alone fills the record limit, so the map head, the key and the text head push the
  // record over it.
  EXPECT_FALSE(CheckRecord(Map({{"s", Text(std::string(kMaxRecordBytes, 'x'))}})));
}

TEST(DataModelJson, CheckRecordAcceptsWhatDecodes) {
  const Bytes good[] = {
      Map({}),
      Map({{"text", Text("hello \"quoted\"")}, {"n", Int(-5)}, {"ok", Bool(true)}}),
      Map({{"bytes", Blob(Bytes{1, 2, 3})}, {"list", Array({Null(), Uint(7), Text("x")})}}),
      Map({{"link", Link(Cid::Sha256(kCodecRaw, Bytes{1}))}, {"n", Float64(3.0)}}),
      Map({{"$type", Text("blob")},
           {"ref", Link(Cid::Sha256(kCodecRaw, Bytes{1}))},
           {"mimeType", Text("image/png")},
           {"size", Int(10)}}),
  };
  for (const Bytes& cbor : good) {
    // CheckRecord's yes is only worth comparing if the full decoder accepts the bytes, so that is
    // settled first.
    ASSERT_TRUE(RecordToJson(cbor));
    EXPECT_TRUE(CheckRecord(cbor)) << *RecordToJson(cbor);
  }
}

TEST(DataModelJson, SizeLimits) {
  std::string mib(kMaxTextBytes, 'x');
  // The 16 bytes leave room for what surrounds the text: one for the map head, two for the key and
  // five for the text head.
  Bytes atLimit = Map({{"s", Text(mib.substr(0, kMaxRecordBytes - 16))}});
  ASSERT_LE(atLimit.size(), kMaxRecordBytes);
  EXPECT_TRUE(RecordToJson(atLimit));

  // The text is exactly at its own limit here, so the refusal can come only from the record limit,
  // which the surrounding bytes exceed.
  Bytes over = Map({{"s", Text(mib)}});
  auto r = RecordToJson(over);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("larger than 1 MiB"), std::string::npos) << r.error().message;

  // With the record limit raised, the text limit still holds.
  DataModelLimits loose;
  loose.maxRecordBytes = 4 * kMaxRecordBytes;
  // One character past the text limit is refused; the last check below shows that a text of
  // exactly the limit passes.
  auto text = RecordToJson(Map({{"s", Text(mib + "y")}}), loose);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().message.find("text longer than 1 MiB"), std::string::npos);
  EXPECT_TRUE(RecordToJson(Map({{"s", Text(mib)}}), loose));
}

TEST(DataModelJson, AnyValueAndParsedRecord) {
  // A bare array or number is accepted here, while RecordToJson refuses a top level that is not a
  // map.
  EXPECT_EQ(DataModelToJson(Array({Int(1), Text("a")})).value_or("?"), R"([1,"a"])");
  EXPECT_EQ(DataModelToJson(Int(-5)).value_or("?"), "-5");
  auto record = DecodeRecord(Map({{"$type", Text("x.y.z")}, {"n", Float64(3.0)}}));
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["n"].get<int64_t>(), 3);
  // The value was encoded as the float 3.0. Reading it with get alone would also accept a float,
  // so the stored type is checked as well.
  EXPECT_TRUE((*record)["n"].is_number_integer());
}

TEST(CborReader, SkipPassesOverNestedItemsAndStopsAtTheEnd) {
  // Two items lie back to back. If Skip stopped a byte early or late, the read that follows would
  // not find the 7. The 300-byte string needs a two-byte length, so longer heads are passed over
  // too.
  Bytes item = Cat({Map({{"a", Array({Int(1), Link(Cid::Sha256(kCodecRaw, Bytes{}))})},
                         {"bb", Blob(Bytes(300, 1))}}),
                    Int(7)});
  CborReader reader(item);
  ASSERT_TRUE(reader.Skip(kMaxCborNesting));
  auto next = reader.ReadInt();
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, 7);
  EXPECT_TRUE(reader.AtEnd());

  // 82 announces two items but only one follows.
  const Bytes shortArray = Hex("82 01");
  CborReader truncated(shortArray);
  EXPECT_FALSE(truncated.Skip(kMaxCborNesting));
  // Four arrays surround one integer. A nesting limit of 2 refuses them and a limit of 4 is
  // enough, so the integer inside needs no level of its own.
  const Bytes nested = Hex("81 81 81 81 01");
  CborReader tooDeep(nested);
  EXPECT_FALSE(tooDeep.Skip(2));
  CborReader deepEnough(nested);
  EXPECT_TRUE(deepEnough.Skip(4));
}

}  // namespace
}  // namespace kelpo::atproto

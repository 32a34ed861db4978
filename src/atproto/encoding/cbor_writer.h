// A canonical DAG-CBOR writer: heads in shortest form, definite lengths, tag 42
// links with the leading 00 byte, false, true and null; no floats. Maps are written
// member by member, so the caller puts keys in canonical order (CanonicalKeyLess in
// cbor.h); the data model's JSON form is encoded with its keys sorted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cid.h"
#include "core/error.h"

namespace kelpo::atproto {

class CborWriter {
 public:
  void Unsigned(uint64_t value) { Head(CborMajor::Unsigned, value); }
  void Int(int64_t value);
  void Bytes(std::span<const uint8_t> bytes);
  void Text(std::string_view text);
  void ArrayHeader(uint64_t count) { Head(CborMajor::Array, count); }
  void MapHeader(uint64_t count) { Head(CborMajor::Map, count); }
  void Link(const Cid& cid);
  void Null() { out_.push_back(0xe0 | kCborNull); }
  void Bool(bool value) { out_.push_back(0xe0 | (value ? kCborTrue : kCborFalse)); }
  // Bytes already encoded as one whole item.
  void Raw(std::span<const uint8_t> item) { out_.insert(out_.end(), item.begin(), item.end()); }

  const std::vector<uint8_t>& Data() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  void Head(CborMajor major, uint64_t value);

  std::vector<uint8_t> out_;
};

// Encodes a value in the data model's JSON form: {"$link": cid} as a link,
// {"$bytes": base64} as bytes, numbers as integers (a whole-valued float such as
// 123.0 counts as the integer), object keys in canonical order. Refuses other
// floats, malformed $link and $bytes objects, a $type that is not a non-empty
// string, a blob without a raw link, a MIME type or a positive size, and nesting
// deeper than kMaxCborNesting. Errors name the offending member's path.
Result<std::vector<uint8_t>> EncodeDataModelJson(const nlohmann::json& value);
// The same for a record, which must be an object.
Result<std::vector<uint8_t>> EncodeRecordJson(const nlohmann::json& value);

}  // namespace kelpo::atproto

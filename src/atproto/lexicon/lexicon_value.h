// A record's data-model value as the lexicon validator reads it: a small tree whose texts
// point into the bytes it was read from (the DAG-CBOR block, or the JSON value that holds
// them), so reading a record costs one pass and no copies of its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kelpo::atproto {

struct LexMember;

struct LexValue {
  enum class Kind : uint8_t { Null, Boolean, Integer, Float, String, Bytes, Link, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  std::string_view text;  // String; Link: the CID as text when read from JSON
  size_t bytes = 0;       // Bytes: the length
  bool linkValid = true;  // Link: whether it is a CID
  std::vector<LexValue> items;                                 // Array
  std::vector<LexMember> members;  // Object, in the order read

  const LexValue* Member(std::string_view key) const;
};

struct LexMember {
  std::string_view key;
  LexValue value;
};

inline const LexValue* LexValue::Member(std::string_view key) const {
  for (const auto& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// One record's DAG-CBOR bytes, checked as the data model's JSON form checks them (the same
// errors). The value's texts point into `cbor`.
Result<LexValue> ReadLexValue(std::span<const uint8_t> cbor);

// A value in the data model's JSON form: {"$link": cid} is a link, {"$bytes": base64} bytes.
// The value's texts point into `json`, which must outlive it. Nesting is bounded as
// DAG-CBOR's is.
Result<LexValue> ReadLexValue(const nlohmann::json& json);
// A temporary would leave the value's texts pointing at nothing.
Result<LexValue> ReadLexValue(nlohmann::json&& json) = delete;

}  // namespace kelpo::atproto

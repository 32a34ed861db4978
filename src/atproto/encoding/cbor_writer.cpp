// Canonical DAG-CBOR writing, and the data model's JSON form encoded with it.
#include "atproto/encoding/cbor_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "atproto/encoding/base_encoding.h"

namespace kelpo::atproto {

// Turns a JSON tree into canonical DAG-CBOR in one recursive pass. EncodeValue dispatches on the
// JSON type and hands objects to EncodeObject, which tries the $link and $bytes forms first, then
// checks $type, then writes the members in sorted order by calling EncodeValue again. The encoding
// functions append to one CborWriter and share one path string, which grows on the way down and is
// cut back on the way up, so that an error can name the member it concerns. A failure leaves a
// half-written item in the writer; EncodeDataModelJson then returns only the error and drops those
// bytes.
void CborWriter::Head(CborMajor major, uint64_t value) {
  uint8_t m = static_cast<uint8_t>(static_cast<uint8_t>(major) << 5);
  if (value < 24) {
    out_.push_back(m | static_cast<uint8_t>(value));
    return;
  }
  // The smallest width that holds the value is required for canonical form. With major type 0, 23
  // is the single byte 17 (hex), 24 becomes 18 18 and 500 becomes 19 01 f4.
  int width = value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffull ? 4 : 8;
  out_.push_back(m | static_cast<uint8_t>(width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27));
  // CBOR arguments are big-endian, so the highest byte goes out first whatever the host's byte
  // order.
  for (int i = width - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// CBOR stores a negative n as the argument -1 - n: -1 is written with argument 0 and -500 with
// 499.
void CborWriter::Int(int64_t value) {
  if (value >= 0) {
    Head(CborMajor::Unsigned, static_cast<uint64_t>(value));
  } else {
    // -1 - value without overflow for INT64_MIN.
    Head(CborMajor::Negative, static_cast<uint64_t>(-(value + 1)));
  }
}

void CborWriter::Bytes(std::span<const uint8_t> bytes) {
  Head(CborMajor::Bytes, bytes.size());
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void CborWriter::Text(std::string_view text) {
  Head(CborMajor::Text, text.size());
  out_.insert(out_.end(), text.begin(), text.end());
}

void CborWriter::Link(const Cid& cid) {
  auto bytes = cid.Bytes();
  // The tag head is written by hand: major type 6 in the top three bits, and 24 to say that the
  // tag number follows in one byte.
  out_.push_back(0xc0 | 24);
  out_.push_back(static_cast<uint8_t>(kCborTagCid));
  // The length counts the zero byte pushed next, so a 36-byte CID is announced as 37 bytes.
  Head(CborMajor::Bytes, bytes.size() + 1);
  out_.push_back(0);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

namespace {

using nlohmann::json;

// Declared ahead because EncodeObject and EncodeValue call each other.
Result<void> EncodeValue(CborWriter& w, const json& value, std::string& path, size_t depth);

// The path is empty for the top-level value, which is then called "value" in the message.
std::unexpected<Error> FailAt(const std::string& path, const std::string& what) {
  return Fail((path.empty() ? std::string("value") : path) + ": " + what);
}

Result<void> EncodeNumber(CborWriter& w, const json& value, const std::string& path) {
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    // An unsigned JSON number can reach 2^64 - 1, but the integers accepted here stop at 2^63 - 1.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return FailAt(path, "integer out of the signed 64-bit range");
    }
    w.Unsigned(v);
    return Ok();
  }
  if (value.is_number_integer()) {
    w.Int(value.get<int64_t>());
    return Ok();
  }
  // Only floats get this far. 123.0 is written as the integer 123, while 1.5, NaN and infinities
  // are refused. The range test must come before the cast below, which is undefined for a double
  // outside int64_t; -2^63 itself fits and is let through.
  double d = value.get<double>();
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
      d >= 9223372036854775808.0) {
    return FailAt(path, "floats are not allowed");
  }
  w.Int(static_cast<int64_t>(d));
  return Ok();
}

// {"$link": ...} and {"$bytes": ...}: exactly one member of the right type.
Result<bool> EncodeSpecialObject(CborWriter& w, const json& obj, const std::string& path) {
  for (const char* key : {"$link", "$bytes"}) {
    auto it = obj.find(key);
    if (it == obj.end()) continue;
    if (obj.size() != 1) return FailAt(path, std::string(key) + " object with other members");
    if (!it->is_string()) return FailAt(path, std::string(key) + " is not a string");
    const auto& text = it->get_ref<const std::string&>();
    // The character after the dollar sign tells the two keys apart: 'l' for $link, 'b' for $bytes.
    if (key[1] == 'l') {
      auto cid = Cid::Parse(text);
      if (!cid) return Wrap(path.empty() ? "value" : path, cid.error());
      w.Link(*cid);
    } else {
      auto bytes = Base64Decode(text);
      if (!bytes) return Wrap(path.empty() ? "value" : path, bytes.error());
      w.Bytes({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
    }
    return true;
  }
  return false;
}

// Only checks and writes nothing. An object without $type passes, and one with a type other than
// "blob" needs no more than a non-empty name.
Result<void> CheckTypedObject(const json& obj, const std::string& path) {
  auto type = obj.find("$type");
  if (type == obj.end()) return Ok();
  if (!type->is_string() || type->get_ref<const std::string&>().empty()) {
    return FailAt(path, "$type must be a non-empty string");
  }
  if (type->get_ref<const std::string&>() != "blob") return Ok();
  auto ref = obj.find("ref");
  // The contains test has to precede the [] lookup, because [] on a const json object must not be
  // given an absent key.
  if (ref == obj.end() || !ref->is_object() || ref->size() != 1 || !ref->contains("$link") ||
      !(*ref)["$link"].is_string()) {
    return FailAt(path, "blob without a ref link");
  }
  auto cid = Cid::Parse((*ref)["$link"].get_ref<const std::string&>());
  if (!cid) return Wrap(path + ".ref", cid.error());
  if (cid->Codec() != kCodecRaw) return FailAt(path, "blob ref is not a raw CID");
  auto mime = obj.find("mimeType");
  if (mime == obj.end() || !mime->is_string() || mime->get_ref<const std::string&>().empty()) {
    return FailAt(path, "blob without a MIME type");
  }
  auto size = obj.find("size");
  // A float such as 10.0 is refused here, although EncodeNumber would accept it elsewhere. An
  // unsigned size above 2^63 - 1 turns negative in the conversion and fails the same test.
  if (size == obj.end() || !size->is_number_integer() || size->get<int64_t>() <= 0) {
    return FailAt(path, "blob size must be a positive integer");
  }
  return Ok();
}

Result<void> EncodeObject(CborWriter& w, const json& obj, std::string& path, size_t depth) {
  // This comes before the map header is written, since a link or byte string replaces the whole
  // map.
  auto special = EncodeSpecialObject(w, obj, path);
  if (!special) return std::unexpected(special.error());
  if (*special) return Ok();
  if (auto ok = CheckTypedObject(obj, path); !ok) return ok;

  std::vector<const std::string*> keys;
  keys.reserve(obj.size());
  for (const auto& [key, _] : obj.items()) keys.push_back(&key);
  // The sort is needed because nlohmann::json keeps members in plain bytewise order, whereas
  // DAG-CBOR puts shorter keys first: "b" comes before "aa".
  std::sort(keys.begin(), keys.end(),
            [](const std::string* a, const std::string* b) { return CanonicalKeyLess(*a, *b); });
  w.MapHeader(keys.size());
  // The length to cut the path back to after each member. A member b inside a is reported as
  // "a.b"; at the top level no dot is added.
  size_t base = path.size();
  for (const std::string* key : keys) {
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(key->data()), key->size());
    if (!IsValidUtf8(bytes)) return FailAt(path, "key is not valid UTF-8");
    w.Text(*key);
    path += base == 0 ? "" : ".";
    path += *key;
    auto ok = EncodeValue(w, obj.at(*key), path, depth + 1);
    // The path need not be restored on failure: the message is already built and the whole
    // encoding stops.
    if (!ok) return ok;
    path.resize(base);
  }
  return Ok();
}

Result<void> EncodeValue(CborWriter& w, const json& value, std::string& path, size_t depth) {
  // The top-level value has depth 0 and each enclosing array or object adds one, so this also
  // bounds the recursion.
  if (depth > kMaxCborNesting) return FailAt(path, "nested too deeply");
  switch (value.type()) {
    case json::value_t::null:
      w.Null();
      return Ok();
    case json::value_t::boolean:
      w.Bool(value.get<bool>());
      return Ok();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return EncodeNumber(w, value, path);
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!IsValidUtf8({reinterpret_cast<const uint8_t*>(text.data()), text.size()})) {
        return FailAt(path, "text is not valid UTF-8");
      }
      w.Text(text);
      return Ok();
    }
    case json::value_t::array: {
      w.ArrayHeader(value.size());
      size_t base = path.size();
      for (size_t i = 0; i < value.size(); ++i) {
        // The third element of tags is reported as "tags[2]".
        path += "[" + std::to_string(i) + "]";
        auto ok = EncodeValue(w, value[i], path, depth + 1);
        if (!ok) return ok;
        path.resize(base);
      }
      return Ok();
    }
    case json::value_t::object:
      return EncodeObject(w, value, path, depth);
    // Parsed JSON text never yields this type; it occurs in trees built another way, and is
    // written like $bytes.
    case json::value_t::binary:
      w.Bytes(value.get_binary());
      return Ok();
    case json::value_t::discarded:
      break;
  }
  return FailAt(path, "not a data-model value");
}

}  // namespace

Result<std::vector<uint8_t>> EncodeDataModelJson(const nlohmann::json& value) {
  CborWriter w;
  std::string path;
  if (auto ok = EncodeValue(w, value, path, 0); !ok) return std::unexpected(ok.error());
  return w.Take();
}

Result<std::vector<uint8_t>> EncodeRecordJson(const nlohmann::json& value) {
  // Checked first, so that an array or scalar is refused before anything is encoded.
  if (!value.is_object()) return Fail("record is not an object");
  return EncodeDataModelJson(value);
}

}  // namespace kelpo::atproto

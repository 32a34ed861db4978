// Reading records into the validator's value tree.
#include "atproto/lexicon/lexicon_value.h"

#include <cmath>
#include <cstring>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cid.h"
#include "atproto/encoding/data_model_json.h"

namespace kelpo::atproto {

namespace {

// Reads a value the data-model check has passed: every head, length and text is sound.
Result<void> ReadCbor(CborReader& reader, LexValue& out, size_t depth) {
  // The outermost value is read at depth 1, and each array or map adds one. The test comes before
  // the head is read, so the recursion cannot outgrow the limit.
  if (depth > kMaxCborNesting) return Fail("nesting deeper than " + std::to_string(kMaxCborNesting));
  auto head = reader.ReadHead();
  if (!head) return std::unexpected(head.error());
  switch (head->major) {
    case CborMajor::Unsigned:
      out.kind = LexValue::Kind::Integer;
      out.integer = static_cast<int64_t>(head->value);
      return Ok();
    case CborMajor::Negative:
      out.kind = LexValue::Kind::Integer;
      // CBOR stores a negative number as n, meaning -1 - n: 0 is -1 and 499 is -500. Subtracting
      // after the cast keeps the lowest int64_t reachable without overflow.
      out.integer = -1 - static_cast<int64_t>(head->value);
      return Ok();
    case CborMajor::Bytes: {
      auto payload = reader.TakePayload(head->value);
      if (!payload) return std::unexpected(payload.error());
      out.kind = LexValue::Kind::Bytes;
      out.bytes = payload->size();
      return Ok();
    }
    case CborMajor::Text: {
      auto payload = reader.TakePayload(head->value);
      if (!payload) return std::unexpected(payload.error());
      out.kind = LexValue::Kind::String;
      // A view into the input, not a copy, so the CBOR bytes have to stay alive and unchanged as
      // long as the tree is used.
      out.text = AsText(*payload);
      return Ok();
    }
    case CborMajor::Array:
      out.kind = LexValue::Kind::Array;
      // Makes room for the count the head declares before any element is read, so it depends on
      // the record having been checked first: an unchecked head could ask for any amount of
      // memory.
      out.items.resize(head->value);
      for (auto& item : out.items) {
        if (auto r = ReadCbor(reader, item, depth + 1); !r) return r;
      }
      return Ok();
    case CborMajor::Map:
      out.kind = LexValue::Kind::Object;
      out.members.resize(head->value);
      for (auto& member : out.members) {
        auto k = reader.ReadText();
        if (!k) return std::unexpected(k.error());
        member.key = *k;
        if (auto r = ReadCbor(reader, member.value, depth + 1); !r) return r;
      }
      return Ok();
    case CborMajor::Tag: {
      // The link's bytes must be read even though they are not kept, or the next item would start
      // in the middle of them. linkValid keeps its default of true and text stays empty.
      auto link = reader.ReadBytes();
      if (!link) return std::unexpected(link.error());
      out.kind = LexValue::Kind::Link;
      return Ok();
    }
    case CborMajor::Simple:
      if (head->info == kCborFalse || head->info == kCborTrue) {
        out.kind = LexValue::Kind::Boolean;
        out.boolean = head->info == kCborTrue;
      } else if (head->info == kCborNull) {
        out.kind = LexValue::Kind::Null;
      } else {
        // head->value holds the bits of a double here, so they are copied over, not converted as a
        // number. The result is stored as an integer, which needs a whole number within int64_t's
        // range; this reader never yields Kind::Float.
        double d;
        std::memcpy(&d, &head->value, sizeof d);
        out.kind = LexValue::Kind::Integer;
        out.integer = static_cast<int64_t>(d);
      }
      return Ok();
  }
  return Fail("unexpected cbor item");
}

// Builds the same tree as ReadCbor, but no separate check runs beforehand, so bad values are
// refused here as they are met.
Result<void> ReadJson(const nlohmann::json& j, LexValue& out, size_t depth) {
  if (depth > kMaxCborNesting) return Fail("nesting deeper than " + std::to_string(kMaxCborNesting));
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null:
      out.kind = LexValue::Kind::Null;
      return Ok();
    case T::boolean:
      out.kind = LexValue::Kind::Boolean;
      out.boolean = j.get<bool>();
      return Ok();
    case T::number_integer:
      out.kind = LexValue::Kind::Integer;
      out.integer = j.get<int64_t>();
      return Ok();
    case T::number_unsigned:
      out.kind = LexValue::Kind::Integer;
      // Capped at the largest int64_t, since a plain cast could turn a large number negative:
      // 18446744073709551615 becomes 9223372036854775807.
      out.integer = static_cast<int64_t>(std::min<uint64_t>(j.get<uint64_t>(), INT64_MAX));
      return Ok();
    case T::number_float: {
      const double d = j.get<double>();
      // A whole number written as a fraction counts as an integer: 3.0 is read as 3, while 2.5
      // stays a Float. The bound lies just under 2^63, so the cast always fits; 1e19 stays a Float
      // too.
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
        out.kind = LexValue::Kind::Integer;
        out.integer = static_cast<int64_t>(d);
      } else {
        out.kind = LexValue::Kind::Float;
      }
      return Ok();
    }
    case T::string:
      out.kind = LexValue::Kind::String;
      out.text = j.get_ref<const std::string&>();
      return Ok();
    case T::array:
      out.kind = LexValue::Kind::Array;
      out.items.resize(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        if (auto r = ReadJson(j[i], out.items[i], depth + 1); !r) return r;
      }
      return Ok();
    case T::object: {
      // Only an object with a single key can be a link or bytes. With a second key beside "$link",
      // or a "$link" that is not a string, it is read as an ordinary object.
      if (j.size() == 1) {
        if (auto link = j.find("$link"); link != j.end() && link->is_string()) {
          out.kind = LexValue::Kind::Link;
          out.text = link->get_ref<const std::string&>();
          // A bad CID does not fail the read; it is marked so that the validator can report it
          // with its path. The length is tested first, so an overlong text is never parsed.
          out.linkValid = out.text.size() <= 128 && Cid::Parse(out.text).has_value();
          return Ok();
        }
        if (auto b = j.find("$bytes"); b != j.end() && b->is_string()) {
          auto decoded = Base64Decode(b->get_ref<const std::string&>());
          // Unlike a bad link, broken base64 fails the whole read, as there is no length to hand
          // on.
          if (!decoded) return Wrap("$bytes", decoded.error());
          out.kind = LexValue::Kind::Bytes;
          out.bytes = decoded->size();
          return Ok();
        }
      }
      out.kind = LexValue::Kind::Object;
      out.members.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        // Has to be a reference: the member keeps a view of the key inside the JSON object, and a
        // local copy would be gone after this pass of the loop.
        const std::string& key = it.key();
        out.members.push_back(LexMember{std::string_view(key), LexValue{}});
        if (auto r = ReadJson(*it, out.members.back().value, depth + 1); !r) return r;
      }
      return Ok();
    }
    default:
      return Fail("not a data-model value");
  }
}

}  // namespace

Result<LexValue> ReadLexValue(std::span<const uint8_t> cbor) {
  // Must come before the read, because ReadCbor relies on heads, counts and texts that have
  // already passed.
  if (auto checked = CheckRecord(cbor); !checked) return std::unexpected(checked.error());
  CborReader reader(cbor);
  LexValue value;
  if (auto r = ReadCbor(reader, value, 1); !r) return std::unexpected(r.error());
  return value;
}

Result<LexValue> ReadLexValue(const nlohmann::json& json) {
  LexValue value;
  // On an error the partly filled tree is dropped, so a caller gets a complete value or none.
  if (auto r = ReadJson(json, value, 1); !r) return std::unexpected(r.error());
  return value;
}

}  // namespace kelpo::atproto

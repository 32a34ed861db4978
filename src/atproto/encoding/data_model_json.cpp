// The DAG-CBOR to data-model JSON writer. Each map is read twice: once to
// collect its keys and value offsets (values skipped), then once per value in
// bytewise key order, since DAG-CBOR orders keys by length first.
#include "atproto/encoding/data_model_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/json_text.h"

namespace kelpo::atproto {
namespace {

// Converts DAG-CBOR to the data model's JSON text, or runs the same checks without writing. After
// a size check, WriteTop starts Value, which reads one head and passes the item to the method for
// its kind; arrays and maps come back to Value for their contents. Map records its members as
// entries and then lets Blob or Members move the reader back to each value by its offset. The maps
// being written share one entries vector as a stack, each owning the tail from its own base. Keys
// are held as views, not copies, so the input must stay in place throughout.
struct MapEntry {
  std::string_view key;
  size_t valuePos;
};

void AppendUnsigned(std::string& out, uint64_t value) {
  // The longest uint64_t has 20 digits, so the buffer always suffices and ec need not be looked
  // at.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendSigned(std::string& out, int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// Writes the JSON text into `out`, or with kWrite false only makes the checks writing would
// make, in the same order, so that the same bytes fail with the same error.
template <bool kWrite>
class JsonWriter {
 public:
  // The output string and the limits are kept by reference, so both must outlive the writer.
  JsonWriter(std::span<const uint8_t> cbor, std::string& out, const DataModelLimits& limits)
      : reader_(cbor), out_(out), limits_(limits) {}

  Result<void> WriteTop(bool requireMap) {
    // AtEnd is tested first so that empty input never reaches Data()[0]. Major type 5, a map, sits
    // in the top three bits of the first byte.
    if (requireMap && (reader_.AtEnd() || (reader_.Data()[0] >> 5) != 5)) {
      return Fail("record is not a map");
    }
    auto done = Value(0);
    if (!done) return done;
    if (!reader_.AtEnd()) return Fail("cbor: trailing bytes after the item");
    return {};
  }

 private:
  // Here depth counts the arrays and maps around the value. Array and Map receive it plus one and
  // test it themselves, so scalars never fail on depth: with a limit of 1, [1] passes and [[1]]
  // does not.
  Result<void> Value(size_t depth) {
    auto head = reader_.ReadHead();
    if (!head) return std::unexpected(head.error());
    switch (head->major) {
      case CborMajor::Unsigned:
        if (head->value > static_cast<uint64_t>(INT64_MAX)) {
          return Fail("integer out of range: " + std::to_string(head->value));
        }
        if constexpr (kWrite) AppendUnsigned(out_, head->value);
        return {};
      case CborMajor::Negative:
        // The argument n stands for -1 - n, so the largest one accepted gives exactly INT64_MIN.
        if (head->value > static_cast<uint64_t>(INT64_MAX)) {
          return Fail("integer out of range: -1-" + std::to_string(head->value));
        }
        Put('-');
        // After the minus sign comes n + 1: argument 499 prints as -500. The sum is unsigned, so
        // even 2^63 fits.
        if constexpr (kWrite) AppendUnsigned(out_, head->value + 1);
        return {};
      case CborMajor::Bytes: {
        auto payload = reader_.TakePayload(head->value);
        if (!payload) return std::unexpected(payload.error());
        Put(R"({"$bytes":")");
        if constexpr (kWrite) AppendBase64(out_, *payload, false);
        Put("\"}");
        return {};
      }
      case CborMajor::Text: {
        auto text = Text(head->value);
        if (!text) return std::unexpected(text.error());
        if constexpr (kWrite) AppendJsonString(out_, *text);
        return {};
      }
      case CborMajor::Array:
        return Array(head->value, depth + 1);
      case CborMajor::Map:
        return Map(head->value, depth + 1);
      case CborMajor::Tag:
        return Link(head->value);
      case CborMajor::Simple:
        return Simple(*head);
    }
    return Fail("cbor: unknown item");
  }

  Result<std::string_view> Text(uint64_t length) {
    // The announced length is tested before any payload is taken, so an oversized text gets this
    // error even when the data ends early. Map keys and $type values come through here too.
    if (length > limits_.maxTextBytes) {
      return Fail("text longer than 1 MiB (" + std::to_string(length) + " bytes)");
    }
    auto payload = reader_.TakePayload(length);
    if (!payload) return std::unexpected(payload.error());
    if (!IsValidUtf8(*payload)) return Fail("invalid UTF-8 in text string");
    return AsText(*payload);
  }

  Result<void> Array(uint64_t count, size_t depth) {
    if (depth > limits_.maxDepth)
      return Fail("nesting deeper than " + std::to_string(limits_.maxDepth));
    // An item takes at least one byte, so a count above the bytes left can never be met and is
    // refused before the loop starts.
    if (count > reader_.Remaining()) return Fail("cbor: unexpected end of data");
    Put('[');
    for (uint64_t i = 0; i < count; ++i) {
      if (i > 0) Put(',');
      auto done = Value(depth);
      if (!done) return done;
    }
    Put(']');
    return {};
  }

  // Called with the tag's head already read, so the next head must be the byte string holding the
  // CID.
  Result<void> Link(uint64_t tag) {
    if (tag != kCborTagCid) return Fail("unsupported tag " + std::to_string(tag));
    auto head = reader_.ReadHead();
    if (!head) return std::unexpected(head.error());
    if (head->major != CborMajor::Bytes) return Fail("link is not a byte string");
    auto payload = reader_.TakePayload(head->value);
    if (!payload) return std::unexpected(payload.error());
    if (payload->empty() || (*payload)[0] != 0) return Fail("link without the leading zero byte");
    // The zero byte is dropped and the rest must be exactly one CID: a 37-byte payload leaves 36
    // bytes to parse.
    auto cid = Cid::FromBytes(payload->subspan(1));
    if (!cid) return Wrap("invalid link", cid.error());
    Put(R"({"$link":")");
    if constexpr (kWrite) cid->AppendString(out_);
    Put("\"}");
    return {};
  }

  Result<void> Simple(const CborHead& head) {
    switch (head.info) {
      case kCborFalse:
        Put("false");
        return {};
      case kCborTrue:
        Put("true");
        return {};
      case kCborNull:
        Put("null");
        return {};
      case kCborFloat64: {
        double d;
        // The head carries the float's raw 64 bits; memcpy reinterprets them without converting
        // the number.
        std::memcpy(&d, &head.value, sizeof d);
        if (!std::isfinite(d)) return Fail("number is not finite");
        // 123.0 passes and 1.5 is refused. Infinity equals its own truncation, which is why
        // finiteness is tested separately above.
        if (std::trunc(d) != d) {
          char buf[32];
          auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
          return Fail("number is not an integer: " + std::string(buf, end));
        }
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
          return Fail("integer out of range");
        }
        // The cast relies on the range test above. Negative zero becomes plain 0.
        if constexpr (kWrite) AppendSigned(out_, static_cast<int64_t>(d));
        return {};
      }
      default:
        return Fail("floating-point numbers must be 64-bit");
    }
  }

  Result<void> Map(uint64_t count, size_t depth) {
    if (depth > limits_.maxDepth)
      return Fail("nesting deeper than " + std::to_string(limits_.maxDepth));
    // A member needs at least one byte for its key and one for its value. Dividing the remainder
    // avoids doubling count, which could overflow.
    if (count > reader_.Remaining() / 2) return Fail("cbor: unexpected end of data");
    // Entries below this index belong to enclosing maps that are still being written and must be
    // left alone.
    const size_t base = entries_.size();
    std::string_view previous;
    std::string_view type;
    bool hasType = false;
    for (uint64_t i = 0; i < count; ++i) {
      auto head = reader_.ReadHead();
      if (!head) return std::unexpected(head.error());
      if (head->major != CborMajor::Text) return Fail("map key is not a text string");
      auto key = Text(head->value);
      if (!key) return std::unexpected(key.error());
      // The order must be strictly increasing, which rules out duplicates as well. The first key
      // is exempt, as previous is still empty and an empty first key would otherwise look like a
      // duplicate.
      if (i > 0 && !CanonicalKeyLess(previous, *key)) {
        if (previous == *key) return Fail("duplicate map key \"" + std::string(*key) + "\"");
        return Fail("map keys out of order at \"" + std::string(*key) + "\"");
      }
      previous = *key;
      // The offset of the value's own head, so that a later Seek lets Value read it from the
      // start.
      size_t valuePos = reader_.Pos();
      // The type is read at once rather than skipped, because it decides between Blob and Members
      // below. Reading it also moves the reader past the value, as Skip does for the others.
      if (*key == "$type") {
        hasType = true;
        auto value = reader_.ReadHead();
        if (!value) return std::unexpected(value.error());
        if (value->major != CborMajor::Text) return Fail("$type is not a text string");
        auto text = Text(value->value);
        if (!text) return std::unexpected(text.error());
        if (text->empty()) return Fail("$type is an empty string");
        type = *text;
      } else {
        // Passes on the nesting still allowed. The subtraction cannot wrap, since depth was
        // checked against the limit on entry.
        auto skipped = reader_.Skip(limits_.maxDepth - depth);
        if (!skipped) return skipped;
      }
      entries_.push_back({*key, valuePos});
    }
    const size_t end = reader_.Pos();
    auto done = hasType && type == "blob" ? Blob(base) : Members(base, depth);
    // Done before the error test, so this map's entries are removed on both outcomes.
    entries_.resize(base);
    if (!done) return done;
    // The member written last need not be the last in the input. With "b" then "aa" in the CBOR,
    // the JSON order is "aa", "b", and the reader ends up back in front of "aa".
    reader_.Seek(end);
    return {};
  }

  Result<void> Members(size_t base, size_t depth) {
    auto first = entries_.begin() + static_cast<std::ptrdiff_t>(base);
    auto byKey = [](const MapEntry& a, const MapEntry& b) { return a.key < b.key; };
    // Input order often already matches bytewise order, as when the keys have equal length, and
    // then the sort is skipped. Keys are distinct by now, so an unstable sort gives one definite
    // result.
    if (!std::is_sorted(first, entries_.end(), byKey)) std::sort(first, entries_.end(), byKey);
    Put('{');
    // Walks by index, not iterator: a nested map pushes onto entries_ during Value and may
    // reallocate it. Nested maps cut the vector back to its former length, so the end of this loop
    // stays right.
    for (size_t i = base; i < entries_.size(); ++i) {
      if (i > base) Put(',');
      if constexpr (kWrite) AppendJsonString(out_, entries_[i].key);
      Put(':');
      reader_.Seek(entries_[i].valuePos);
      auto done = Value(depth);
      if (!done) return done;
    }
    Put('}');
    return {};
  }

  // A blob: exactly $type "blob", a link `ref`, a text `mimeType` and an integer `size`.
  Result<void> Blob(size_t base) {
    // Pointers into entries_ stay valid here because nothing is pushed until Blob returns.
    const MapEntry* ref = nullptr;
    const MapEntry* mimeType = nullptr;
    const MapEntry* size = nullptr;
    for (size_t i = base; i < entries_.size(); ++i) {
      const MapEntry& e = entries_[i];
      if (e.key == "ref") {
        ref = &e;
      } else if (e.key == "mimeType") {
        mimeType = &e;
      } else if (e.key == "size") {
        size = &e;
      } else if (e.key != "$type") {
        return Fail("invalid blob: unexpected member \"" + std::string(e.key) + "\"");
      }
    }
    if (!ref || !mimeType || !size) return Fail("invalid blob: missing ref, mimeType or size");

    // The values are visited by offset, in whatever order the input holds them; Map puts the
    // reader back afterwards. All three are checked before any of the blob's text is written.
    reader_.Seek(ref->valuePos);
    auto link = reader_.ReadLink();
    if (!link) return Wrap("invalid blob ref", link.error());
    reader_.Seek(mimeType->valuePos);
    auto mimeHead = reader_.ReadHead();
    if (!mimeHead) return std::unexpected(mimeHead.error());
    if (mimeHead->major != CborMajor::Text)
      return Fail("invalid blob: mimeType is not a text string");
    auto mime = Text(mimeHead->value);
    if (!mime) return std::unexpected(mime.error());
    reader_.Seek(size->valuePos);
    auto bytes = reader_.ReadInt();
    if (!bytes) return Fail("invalid blob: size is not an integer");
    // Zero is accepted here, while CheckTypedObject on the encoding side asks for at least 1.
    if (*bytes < 0) return Fail("invalid blob: negative size");

    // The member order is fixed. Members would have put mimeType before ref, since it sorts
    // bytewise.
    Put(R"({"$type":"blob","ref":{"$link":")");
    if constexpr (kWrite) link->AppendString(out_);
    Put(R"("},"mimeType":)");
    if constexpr (kWrite) AppendJsonString(out_, *mime);
    Put(R"(,"size":)");
    if constexpr (kWrite) AppendSigned(out_, *bytes);
    Put('}');
    return {};
  }

  // With kWrite false both Put overloads do nothing, so callers need no condition of their own
  // around fixed text.
  void Put(char c) {
    if constexpr (kWrite) out_.push_back(c);
  }
  void Put(std::string_view text) {
    if constexpr (kWrite) out_.append(text);
  }

  CborReader reader_;
  std::string& out_;
  const DataModelLimits& limits_;
  // If an outer map has three members, they take indexes 0 to 2 and a map nested in one of them
  // starts at base 3.
  std::vector<MapEntry> entries_;
};

Result<void> CheckRecordSize(std::span<const uint8_t> cbor, const DataModelLimits& limits) {
  if (cbor.size() > limits.maxRecordBytes) {
    return Fail("record larger than 1 MiB (" + std::to_string(cbor.size()) + " bytes)");
  }
  return {};
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the stretch that needs no escaping
  for (size_t i = 0; i < text.size(); ++i) {
    // Skip eight bytes at a time while none is a control character, '"' or '\\'.
    while (text.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\');
      // A byte's high bit ends up set when it is below 0x20 or equals a quote or backslash. XOR
      // turns a matching byte into 0, and 0 - 1 borrows into the high bit; the ~ terms mask out
      // bytes that had that bit already, such as UTF-8 sequences. For 'A', 0x41 - 0x20 = 0x21
      // leaves it clear. Borrows into a neighbour start only at a byte that is itself special, so
      // a word without one is never flagged.
      uint64_t special = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                         ((backslash - kOnes) & ~backslash);
      if (special & kHigh) break;
      i += 8;
    }
    // The word loop may have consumed the text exactly to its end, leaving no byte to read.
    if (i >= text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    // The cast to unsigned char matters: as negative chars, UTF-8 bytes from 0x80 up would compare
    // as below 0x20 and be escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending plain stretch in one go, then restarts it after the escaped character.
    // For a"b this appends a, then the escape, and b follows in the final append.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

Result<void> AppendRecordJson(std::string& out, std::span<const uint8_t> cbor,
                              const DataModelLimits& limits) {
  auto size = CheckRecordSize(cbor, limits);
  if (!size) return size;
  return JsonWriter<true>(cbor, out, limits).WriteTop(true);
}

Result<void> CheckRecord(std::span<const uint8_t> cbor, const DataModelLimits& limits) {
  auto size = CheckRecordSize(cbor, limits);
  if (!size) return size;
  // The writer needs a string to refer to, but with kWrite false nothing is appended to it.
  std::string unused;
  return JsonWriter<false>(cbor, unused, limits).WriteTop(true);
}

Result<std::string> RecordToJson(std::span<const uint8_t> cbor, const DataModelLimits& limits) {
  std::string out;
  // A starting guess to save reallocations, not a limit: 1000 bytes of CBOR reserve 1516
  // characters.
  out.reserve(cbor.size() + cbor.size() / 2 + 16);
  auto done = AppendRecordJson(out, cbor, limits);
  if (!done) return std::unexpected(done.error());
  return out;
}

Result<std::string> DataModelToJson(std::span<const uint8_t> cbor, const DataModelLimits& limits) {
  auto size = CheckRecordSize(cbor, limits);
  if (!size) return std::unexpected(size.error());
  std::string out;
  // Passing false lifts the requirement for a map at the top; the other checks stay the same.
  auto done = JsonWriter<true>(cbor, out, limits).WriteTop(false);
  if (!done) return std::unexpected(done.error());
  return out;
}

Result<nlohmann::json> DecodeRecord(std::span<const uint8_t> cbor, const DataModelLimits& limits) {
  // Going through the text means the tree has passed the same checks as AppendRecordJson, with
  // links and bytes in their $link and $bytes forms and whole-valued floats already turned into
  // integers.
  auto text = RecordToJson(cbor, limits);
  if (!text) return std::unexpected(text.error());
  auto value = ParseJson(*text);
  if (!value) return std::unexpected(value.error());
  // nlohmann::json can report a failed parse as a discarded value instead of an exception, so this
  // is tested besides the error result.
  if (value->is_discarded()) return Fail("record JSON did not parse");
  return value;
}

}  // namespace kelpo::atproto

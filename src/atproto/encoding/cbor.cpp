// The strict DAG-CBOR reader.
#include "atproto/encoding/cbor.h"

#include <array>
#include <cstring>
#include <string>

namespace kelpo::atproto {
namespace {

// Reads DAG-CBOR items from a byte span through a cursor that moves forward as items are consumed.
// Every typed read first decodes an item head, where the encoding rules are enforced, then checks
// the kind and takes any payload after a bounds check. Byte strings and text come back as views
// into the input, so the input must outlive them. A read that fails after its head was accepted
// leaves the cursor past that head, so callers should treat an error as final unless they restore
// the position themselves.
std::unexpected<Error> Truncated() { return Fail("cbor: unexpected end of data"); }

std::string MajorName(CborMajor major) {
  switch (major) {
    case CborMajor::Unsigned:
      return "unsigned integer";
    case CborMajor::Negative:
      return "negative integer";
    case CborMajor::Bytes:
      return "byte string";
    case CborMajor::Text:
      return "text string";
    case CborMajor::Array:
      return "array";
    case CborMajor::Map:
      return "map";
    case CborMajor::Tag:
      return "tag";
    case CborMajor::Simple:
      return "simple value";
  }
  return "item";
}

std::unexpected<Error> WrongKind(const char* wanted, const CborHead& head) {
  return Fail(std::string("cbor: expected ") + wanted + ", got " + MajorName(head.major));
}

}  // namespace

// Moves the cursor after all checks pass, so a refused head leaves it in place.
Result<CborHead> CborReader::ReadHead() {
  if (pos_ >= data_.size()) return Truncated();
  uint8_t initial = data_[pos_];
  CborHead head;
  head.major = static_cast<CborMajor>(initial >> 5);
  head.info = initial & 0x1f;
  if (head.info == 31) return Fail("cbor: indefinite-length item not allowed");
  if (head.info >= 28) return Fail("cbor: reserved additional information");

  size_t extra = 0;
  if (head.info < 24) {
    head.value = head.info;
  } else {
    // Codes 24 to 27 announce 1, 2, 4 or 8 further bytes, which follow with the most significant
    // first.
    extra = size_t{1} << (head.info - 24);
    if (data_.size() - pos_ - 1 < extra) return Truncated();
    uint64_t v = 0;
    for (size_t i = 0; i < extra; ++i) v = (v << 8) | data_[pos_ + 1 + i];
    head.value = v;
  }

  // Simple values and floats are kept out of the shortest-form test below: a float's bits may be a
  // small number and still need their full width.
  if (head.major == CborMajor::Simple) {
    switch (head.info) {
      case kCborFalse:
      case kCborTrue:
      case kCborNull:
      case kCborFloat16:
      case kCborFloat32:
      case kCborFloat64:
        break;
      case 23:
        return Fail("cbor: undefined is not allowed");
      default:
        return Fail("cbor: unsupported simple value");
    }
  } else if (head.info >= 24) {
    // The smallest value that needs each width. The bytes 18 17 spell 23 with an extra byte, but
    // 23 fits in the head itself, so they are refused.
    static constexpr uint64_t kMinimum[4] = {24, 0x100, 0x10000, 0x100000000ull};
    if (head.value < kMinimum[head.info - 24])
      return Fail("cbor: integer or length not in shortest form");
  }
  pos_ += 1 + extra;
  return head;
}

Result<std::span<const uint8_t>> CborReader::TakePayload(uint64_t length) {
  // Compared as 64-bit values before the cast, so an oversized length can neither wrap nor be cut
  // down to a plausible one.
  if (length > data_.size() - pos_) return Truncated();
  auto out = data_.subspan(pos_, static_cast<size_t>(length));
  pos_ += static_cast<size_t>(length);
  return out;
}

Result<std::string_view> CborReader::ReadText() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Text) return WrongKind("text string", *head);
  auto payload = TakePayload(head->value);
  if (!payload) return std::unexpected(payload.error());
  if (!IsValidUtf8(*payload)) return Fail("cbor: invalid UTF-8 in text string");
  return AsText(*payload);
}

Result<std::span<const uint8_t>> CborReader::ReadBytes() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Bytes) return WrongKind("byte string", *head);
  return TakePayload(head->value);
}

Result<uint64_t> CborReader::ReadUnsigned() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Unsigned) return WrongKind("unsigned integer", *head);
  return head->value;
}

Result<int64_t> CborReader::ReadInt() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Unsigned && head->major != CborMajor::Negative) {
    return WrongKind("integer", *head);
  }
  // The limit serves both signs: a negative item with value n stands for -1 - n, so INT64_MAX
  // gives exactly INT64_MIN and the subtraction can't overflow.
  if (head->value > static_cast<uint64_t>(INT64_MAX)) return Fail("cbor: integer out of range");
  auto magnitude = static_cast<int64_t>(head->value);
  return head->major == CborMajor::Unsigned ? magnitude : -1 - magnitude;
}

Result<uint64_t> CborReader::ReadArrayHeader() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Array) return WrongKind("array", *head);
  // Each element takes at least one byte, so a larger count can't be satisfied. Callers may loop
  // up to the returned count without trusting an arbitrary number.
  if (head->value > Remaining()) return Truncated();
  return head->value;
}

Result<uint64_t> CborReader::ReadMapHeader() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Map) return WrongKind("map", *head);
  // An entry needs at least two bytes, one for the key and one for the value.
  if (head->value > Remaining() / 2) return Truncated();
  return head->value;
}

Result<std::span<const uint8_t>> CborReader::ReadLinkBytes() {
  auto head = ReadHead();
  if (!head) return std::unexpected(head.error());
  if (head->major != CborMajor::Tag) return WrongKind("link", *head);
  if (head->value != kCborTagCid)
    return Fail("cbor: unsupported tag " + std::to_string(head->value));
  auto bytes = ReadBytes();
  if (!bytes) return bytes;
  // The tag's byte string must open with 00, which is stripped so that callers get the bare CID.
  if (bytes->empty() || (*bytes)[0] != 0) return Fail("cbor: link without the leading zero byte");
  return bytes->subspan(1);
}

Result<Cid> CborReader::ReadLink() {
  auto bytes = ReadLinkBytes();
  if (!bytes) return std::unexpected(bytes.error());
  auto cid = Cid::FromBytes(*bytes);
  if (!cid) return Wrap("cbor: invalid link", cid.error());
  return cid;
}

bool CborReader::ReadNullIf() {
  // 0xf6 is the one-byte null: major type 7 in the top three bits and 22 in the rest.
  if (pos_ < data_.size() && data_[pos_] == 0xf6) {
    ++pos_;
    return true;
  }
  return false;
}

Result<void> CborReader::Skip(size_t maxDepth) {
  // Items still to skip at each open level; iterative so hostile nesting costs no stack.
  if (maxDepth > kMaxCborNesting) maxDepth = kMaxCborNesting;
  // Entries are written when a level opens and read after that, so the array needs no initial
  // values. The extra entry is for the outermost level, which holds the single item to skip.
  std::array<uint64_t, kMaxCborNesting + 1> stack;
  size_t depth = 1;
  stack[0] = 1;
  while (depth > 0) {
    if (stack[depth - 1] == 0) {
      --depth;
      continue;
    }
    --stack[depth - 1];
    auto head = ReadHead();
    if (!head) return std::unexpected(head.error());
    switch (head->major) {
      case CborMajor::Bytes:
      case CborMajor::Text: {
        auto payload = TakePayload(head->value);
        if (!payload) return std::unexpected(payload.error());
        break;
      }
      case CborMajor::Array:
      case CborMajor::Map: {
        uint64_t items = head->value;
        if (head->major == CborMajor::Map) {
          if (items > Remaining() / 2) return Truncated();
          // Keys and values are skipped as separate items. The test above keeps the doubling from
          // overflowing.
          items *= 2;
        }
        if (items > Remaining()) return Truncated();
        // Tested before the push, so `depth` is at most 128 there and the write stays inside the
        // 129 entries. With `maxDepth` 0, even an empty array is refused.
        if (depth > maxDepth) return Fail("cbor: nesting too deep");
        stack[depth++] = items;
        break;
      }
      case CborMajor::Tag:
        if (head->value != kCborTagCid) {
          return Fail("cbor: unsupported tag " + std::to_string(head->value));
        }
        // A tag is followed by the item it applies to, so the count just taken off for the tag is
        // put back for that item.
        ++stack[depth - 1];
        break;
      default:
        break;
    }
  }
  return {};
}

// Checks the shape of each sequence and the code point it yields; empty input is valid.
bool IsValidUtf8(std::span<const uint8_t> text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // ASCII runs eight bytes at a time.
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // A set top bit in one of the eight bytes means non-ASCII, so the code below goes on byte by
      // byte from the same position. The memcpy avoids an unaligned read.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    uint8_t c = text[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // Covers a continuation byte where a sequence should start, and lead bytes from f8 up.
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      uint8_t cc = text[i + k];
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses code points written longer than needed (c0 80 gives 0), those past the Unicode range
    // (f4 90 80 80 gives 0x110000) and surrogates (ed a0 80 gives 0xd800).
    if (cp < kMinForLength[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

}  // namespace kelpo::atproto

// A strict DAG-CBOR reader: item heads in shortest form with definite lengths,
// text keys, tag 42 links and the simple values false, true and null. Higher
// layers (the data model's JSON form, CAR headers, commits, MST nodes) read
// their structures through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "core/error.h"

namespace kelpo::atproto {

enum class CborMajor : uint8_t {
  Unsigned = 0,
  Negative = 1,
  Bytes = 2,
  Text = 3,
  Array = 4,
  Map = 5,
  Tag = 6,
  Simple = 7,
};

// Deepest nesting of arrays and maps any reader here accepts.
inline constexpr size_t kMaxCborNesting = 128;
inline constexpr uint64_t kCborTagCid = 42;
inline constexpr uint8_t kCborFalse = 20;
inline constexpr uint8_t kCborTrue = 21;
inline constexpr uint8_t kCborNull = 22;
inline constexpr uint8_t kCborFloat16 = 25;
inline constexpr uint8_t kCborFloat32 = 26;
inline constexpr uint8_t kCborFloat64 = 27;

// The head of one item. For strings, arrays and maps `value` is the length, for
// tags the tag number, for integers the magnitude, for floats the raw bits.
struct CborHead {
  CborMajor major = CborMajor::Unsigned;
  uint8_t info = 0;
  uint64_t value = 0;
};

class CborReader {
 public:
  explicit CborReader(std::span<const uint8_t> data) : data_(data) {}

  size_t Pos() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  std::span<const uint8_t> Data() const { return data_; }

  // Reads the next head. Refuses indefinite lengths, padded (non-minimal)
  // integers and lengths, reserved encodings and simple values other than
  // false, true, null and the three float widths.
  Result<CborHead> ReadHead();
  // The payload of a string whose head was just read.
  Result<std::span<const uint8_t>> TakePayload(uint64_t length);

  // Whole items of one expected kind.
  Result<std::string_view> ReadText();
  Result<std::span<const uint8_t>> ReadBytes();
  Result<uint64_t> ReadUnsigned();
  Result<int64_t> ReadInt();
  Result<uint64_t> ReadArrayHeader();
  Result<uint64_t> ReadMapHeader();
  // A tag 42 link; returns the binary CID (without the leading 00 byte).
  Result<std::span<const uint8_t>> ReadLinkBytes();
  Result<Cid> ReadLink();
  // Consumes a null and returns true, or leaves the reader alone and returns false.
  bool ReadNullIf();

  // Skips one whole item, nested ones included, at most `maxDepth` (capped at
  // kMaxCborNesting) levels deep.
  // Checks heads and bounds only; the content is not validated.
  Result<void> Skip(size_t maxDepth);

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

bool IsValidUtf8(std::span<const uint8_t> text);

// The DAG-CBOR map key order: shorter keys first, equal lengths bytewise.
inline bool CanonicalKeyLess(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

inline std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelpo::atproto

// Test helpers that write DAG-CBOR items, MST nodes and CAR files by hand, so
// tests can build small repositories, broken ones included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atproto/encoding/cid.h"
#include "support/interop.h"

namespace kelpo::atproto::testing {

using Bytes = std::vector<uint8_t>;

using kelpo::testing::InteropDir;
using kelpo::testing::InteropMissing;

// Items are built from the inside out: a helper returns finished bytes, and arrays, maps and
// tagged links copy those bytes in behind a head that counts them. MstNode and CommitBlock stack
// these into repository blocks, MakeBlock names a block by its hash, and Car frames header and
// blocks into one file. Nested bytes are not checked, so a test can put a broken item inside a
// sound one. Head packs the major type into the top three bits and uses the shortest length form:
// Head(0, 300) gives 19 01 2c.
inline Bytes Head(uint8_t major, uint64_t value) {
  Bytes out;
  uint8_t m = static_cast<uint8_t>(major << 5);
  if (value < 24) {
    out.push_back(m | static_cast<uint8_t>(value));
    return out;
  }
  int width = value <= 0xff ? 1 : value <= 0xffff ? 2 : value <= 0xffffffffull ? 4 : 8;
  out.push_back(m | static_cast<uint8_t>(width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27));
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Uint(uint64_t v) { return Head(0, v); }
inline Bytes Int(int64_t v) {
  // CBOR stores a negative n as -1 - n, so -5 becomes 4 under major type 1, the byte 24. The
  // subtraction cannot overflow, even for the smallest int64.
  return v >= 0 ? Head(0, static_cast<uint64_t>(v)) : Head(1, static_cast<uint64_t>(-1 - v));
}
inline Bytes Text(std::string_view s) {
  Bytes out = Head(3, s.size());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
inline Bytes Blob(const Bytes& b) {
  Bytes out = Head(2, b.size());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
inline Bytes Null() { return {0xf6}; }
inline Bytes Bool(bool b) { return {static_cast<uint8_t>(b ? 0xf5 : 0xf4)}; }
// Tag 42 (d8 2a) wraps a byte string whose first byte is zero, so a 36-byte CID gets the length
// 37.
inline Bytes Link(const Cid& cid) {
  Bytes payload{0};
  auto b = cid.Bytes();
  payload.insert(payload.end(), b.begin(), b.end());
  return Cat({{0xd8, 0x2a}, Blob(payload)});
}
inline Bytes Array(std::initializer_list<Bytes> items) {
  Bytes out = Head(4, items.size());
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}
inline Bytes ArrayOf(const std::vector<Bytes>& items) {
  Bytes out = Head(4, items.size());
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}
using Members = std::vector<std::pair<std::string, Bytes>>;
// A map with its keys in DAG-CBOR order, or as given when `keepOrder`.
inline Bytes Map(Members members, bool keepOrder = false) {
  if (!keepOrder) {
    // Shorter keys go first, equal lengths bytewise. Duplicate keys are both kept and counted.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
      return a.first < b.first;
    });
  }
  Bytes out = Head(5, members.size());
  for (const auto& [k, v] : members) {
    auto key = Text(k);
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), v.begin(), v.end());
  }
  return out;
}

inline Cid CidOf(const Bytes& block, uint64_t codec = kCodecDagCbor) {
  return Cid::Sha256(codec, block);
}

// The caller does the prefix compression: after the key "a/bxx", the key "a/bcd" has prefix 3 and
// suffix "cd".
struct MstEntry {
  std::string suffix;
  uint64_t prefix = 0;
  std::optional<Cid> tree;
  Cid value;
};

// An absent subtree is written as null, not left out, and entries stay in the order given.
inline Bytes MstNode(std::optional<Cid> left, const std::vector<MstEntry>& entries) {
  std::vector<Bytes> items;
  for (const auto& e : entries) {
    items.push_back(Map({{"k", Blob(Bytes(e.suffix.begin(), e.suffix.end()))},
                         {"p", Uint(e.prefix)},
                         {"t", e.tree ? Link(*e.tree) : Null()},
                         {"v", Link(e.value)}}));
  }
  return Map({{"e", ArrayOf(items)}, {"l", left ? Link(*left) : Null()}});
}

// rev and sig are fixed filler, so equal arguments give equal bytes and an equal CID.
inline Bytes CommitBlock(std::string_view did, const Cid& data, int64_t version = 3) {
  return Map({{"did", Text(did)},
              {"version", Int(version)},
              {"data", Link(data)},
              {"prev", Null()},
              {"rev", Text("3lbc2xyz2222a")},
              {"sig", Blob(Bytes(64, 0xab))}});
}

// Seven bits at a time, lowest first, with the high bit set while more follow: 300 becomes ac 02.
inline void AppendVarint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

struct Block {
  Cid cid;
  Bytes data;
};

inline Block MakeBlock(Bytes data, uint64_t codec = kCodecDagCbor) {
  // The hash must be taken before the move below empties data.
  Cid cid = CidOf(data, codec);
  return {cid, std::move(data)};
}

inline Bytes CarHeader(const std::vector<Cid>& roots) {
  std::vector<Bytes> links;
  for (const auto& r : roots) links.push_back(Link(r));
  return Map({{"roots", ArrayOf(links)}, {"version", Uint(1)}});
}

// A section's length covers CID and data together: 36 + 100 bytes is 136, written 88 01. The CID
// is not compared with the data.
inline Bytes Car(const Bytes& header, const std::vector<Block>& blocks) {
  Bytes out;
  AppendVarint(out, header.size());
  out.insert(out.end(), header.begin(), header.end());
  for (const auto& b : blocks) {
    auto cid = b.cid.Bytes();
    AppendVarint(out, cid.size() + b.data.size());
    out.insert(out.end(), cid.begin(), cid.end());
    out.insert(out.end(), b.data.begin(), b.data.end());
  }
  return out;
}

inline Bytes Car(const Cid& root, const std::vector<Block>& blocks) {
  return Car(CarHeader({root}), blocks);
}

}  // namespace kelpo::atproto::testing

// CAR (version 1) files held in memory: the header's roots and an index from
// each block's CID to its bytes, with every block's SHA-256 checked against its
// CID. Blocks may come in any order and more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/block_source.h"
#include "core/error.h"

namespace kelpo {
class ThreadPool;
}

namespace kelpo::atproto {

// Gives the memory of a stretch of the CAR bytes back while leaving the bytes as they are
// (a file mapping drops its pages, to be read again from the file when next touched). Walks
// over a whole file call it for what they have finished with; empty: keep everything.
using ReleaseFn = std::function<void(std::span<const uint8_t> range)>;

// An index over CAR bytes that the caller keeps alive and unchanged; the repository's source
// of blocks.
class CarIndex final : public BlockSource {
 public:
  static constexpr size_t kNotFound = SIZE_MAX;

  // Parses and verifies the whole file: the header first, then every section, then every
  // block's hash (on `pool`'s threads when given; the outcome is the same as on one thread).
  // The first fault in file order is reported: "truncated CAR: ...", "invalid CAR header:
  // ...", "block hash mismatch for <cid>", ... Memory grows with the sections actually
  // found, never with a size the file claims. The file is read a window at a time, each
  // handed to `release` once parsed and hashed.
  static Result<CarIndex> Build(std::span<const uint8_t> car, ThreadPool* pool = nullptr,
                                const ReleaseFn& release = {});
  // Only the header: its roots, or the error Build would give for it. Touches nothing beyond.
  static Result<std::vector<Cid>> ReadHeader(std::span<const uint8_t> car);

  const std::vector<Cid>& Roots() const { return roots_; }
  // Distinct blocks (a repeated block counts once).
  size_t BlockCount() const { return count_; }
  // Sections in the file, repeats included.
  size_t SectionCount() const { return blocks_.size(); }
  // Slot number of the block (its first section), in [0, SlotCount()), or kNotFound.
  size_t FindSlot(std::span<const uint8_t> cidBytes) const;
  size_t FindSlot(const Cid& cid) const { return FindSlot(cid.Bytes()); }
  // Asks the processor for the table's place of a CID that FindSlot will soon be given.
  void Prefetch(std::span<const uint8_t> cidBytes) const override {
    if (slots_.empty()) return;
    __builtin_prefetch(&slots_[HashCidBytes(cidBytes) & (slots_.size() - 1)]);
  }
  size_t SlotCount() const { return blocks_.size(); }
  std::span<const uint8_t> SlotData(size_t slot) const;
  std::optional<std::span<const uint8_t>> FindBlock(std::span<const uint8_t> cidBytes) const override {
    const size_t slot = FindSlot(cidBytes);
    if (slot == kNotFound) return std::nullopt;
    return SlotData(slot);
  }
  // Blocks are numbered by their slots.
  size_t NumberedBlocks() const override { return SlotCount(); }
  std::optional<std::span<const uint8_t>> FindNumbered(std::span<const uint8_t> cidBytes,
                                                       size_t& number) const override {
    number = FindSlot(cidBytes);
    if (number == kNotFound) return std::nullopt;
    return SlotData(number);
  }

 private:
  // One section: its CID right before its data.
  struct Block {
    uint64_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint8_t cidLength = 0;
    uint8_t digestOffset = 0;  // within the CID
  };
  // One place of the open-addressing table: a block number and the upper half of its CID's
  // hash, so that a probe looks at the CAR bytes only when the hashes agree.
  struct Slot {
    uint32_t block;
    uint32_t tag;
  };
  static constexpr uint32_t kEmpty = UINT32_MAX;

  // `hashes[n]` is HashCidBytes of block n's CID.
  void BuildTable(const std::vector<uint64_t>& hashes);
  std::span<const uint8_t> CidOf(const Block& b) const {
    return car_.subspan(b.dataOffset - b.cidLength, b.cidLength);
  }

  std::span<const uint8_t> car_;
  std::vector<Cid> roots_;
  std::vector<Block> blocks_;    // in file order
  std::vector<Slot> slots_;      // open addressing: an index into blocks_, or kEmpty
  size_t count_ = 0;
};

// Checks the header at the start of a CAR while its bytes arrive (a download),
// keeping no more than the header itself: a body that is no CAR v1 file fails as
// soon as enough of it is seen. Errors read as CarIndex::Build's.
class CarHeaderCheck {
 public:
  // A longer header is refused (a repository's names one root).
  static constexpr uint64_t kMaxHeaderBytes = 1 << 20;

  // The next bytes of the file; an error once they show it is no CAR.
  Result<void> Feed(std::string_view bytes);
  // After the last bytes: an error when the header never completed.
  Result<void> Finish() const;
  bool Complete() const { return complete_; }
  // The header's roots once complete.
  const std::vector<Cid>& Roots() const { return roots_; }

 private:
  std::string buffer_;
  uint64_t headerLength_ = 0;
  size_t headerStart_ = 0;  // 0 until the length varint has been read
  bool complete_ = false;
  std::optional<Error> failed_;
  std::vector<Cid> roots_;
};

}  // namespace kelpo::atproto

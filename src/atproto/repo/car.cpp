// CAR v1 parsing, block hash checks and the open-addressing block index.
#include "atproto/repo/car.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/sha256.h"
#include "atproto/encoding/varint.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

// Turns the bytes of a CAR file into a table from each block's CID to its place in those bytes.
// ParseHeader holds the rules for the header map: CarHeaderCheck brings it a header gathered piece
// by piece from a stream, CarIndex::ReadHeader one already in memory. Build then walks the
// sections, notes their offsets, hashes each block against its CID and last fills the table that
// FindSlot probes. The index copies no block data, so its offsets and spans hold only while the
// caller's bytes stay in place.
Result<std::vector<Cid>> ParseHeader(std::span<const uint8_t> header) {
  CborReader reader(header);
  auto count = reader.ReadMapHeader();
  if (!count) return Wrap("invalid CAR header", count.error());
  std::vector<Cid> roots;
  std::optional<uint64_t> version;
  bool haveRoots = false;
  std::string_view previous;
  for (uint64_t i = 0; i < *count; ++i) {
    auto key = reader.ReadText();
    if (!key) return Wrap("invalid CAR header", key.error());
    // Strictly rising keys also rule out a repeat, so no second roots list can be added to the
    // first.
    if (i > 0 && !CanonicalKeyLess(previous, *key)) {
      return Fail("invalid CAR header: keys out of order or repeated");
    }
    previous = *key;
    if (*key == "version") {
      auto v = reader.ReadUnsigned();
      if (!v) return Wrap("invalid CAR header: version", v.error());
      version = *v;
    } else if (*key == "roots") {
      auto n = reader.ReadArrayHeader();
      if (!n) return Wrap("invalid CAR header: roots", n.error());
      for (uint64_t r = 0; r < *n; ++r) {
        auto cid = reader.ReadLink();
        if (!cid) return Wrap("invalid CAR header: roots", cid.error());
        roots.push_back(*cid);
      }
      haveRoots = true;
    } else {
      auto skipped = reader.Skip(kMaxCborNesting);
      if (!skipped) return Wrap("invalid CAR header", skipped.error());
    }
  }
  if (!reader.AtEnd()) return Fail("invalid CAR header: trailing bytes");
  if (!version) return Fail("invalid CAR header: no version");
  if (*version != 1) return Fail("unsupported CAR version " + std::to_string(*version));
  if (!haveRoots || roots.empty()) return Fail("invalid CAR header: no roots");
  return roots;
}

}  // namespace

// Works in two phases, the length varint and then the header bytes, on pieces of any size. The
// first error is kept and given again on each later call; bytes after a parsed header are ignored.
Result<void> CarHeaderCheck::Feed(std::string_view bytes) {
  if (failed_) return std::unexpected(*failed_);
  if (complete_ || bytes.empty()) return Ok();
  auto fail = [this](std::unexpected<Error> e) -> Result<void> {
    failed_ = e.error();
    return e;
  };
  if (headerStart_ == 0) {
    // The length varint: at most kMaxVarintBytes, each but the last with the high bit set.
    size_t take = std::min(bytes.size(), kMaxVarintBytes - buffer_.size());
    // A varint can be cut between two calls, so its bytes collect in buffer_ until one has the
    // high bit clear. For 0xAC 0x02 the first byte goes on, the second ends it, and the length is
    // 44 + 2 * 128 = 300.
    for (size_t i = 0; i < take; ++i) {
      buffer_ += bytes[i];
      if ((static_cast<uint8_t>(bytes[i]) & 0x80) == 0) {
        size_t pos = 0;
        auto data = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
        auto length = ReadUvarint(data, pos);
        if (!length) return fail(Wrap("truncated CAR: header length", length.error()));
        if (*length == 0) return fail(Fail("invalid CAR header: empty"));
        // Checked before any header byte is buffered, so a claimed size cannot make buffer_ grow:
        // 1048576 is still taken, 1048577 is refused.
        if (*length > kMaxHeaderBytes) {
          return fail(Fail("invalid CAR header: declares " + std::to_string(*length) +
                           " bytes, more than " + std::to_string(kMaxHeaderBytes)));
        }
        headerLength_ = *length;
        headerStart_ = buffer_.size();
        bytes.remove_prefix(i + 1);
        break;
      }
      if (buffer_.size() == kMaxVarintBytes) {
        size_t pos = 0;
        auto data = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
        return fail(Wrap("truncated CAR: header length", ReadUvarint(data, pos).error()));
      }
    }
    if (headerStart_ == 0) return Ok();
  }
  // The varint stays at the front of buffer_, so it counts towards the target. With a 1-byte
  // varint, a 58-byte header and 21 bytes buffered, 1 + 58 - 21 = 38 are wanted; the rest of the
  // piece is left out.
  const size_t want = headerStart_ + static_cast<size_t>(headerLength_) - buffer_.size();
  buffer_.append(bytes.substr(0, std::min(want, bytes.size())));
  if (buffer_.size() < headerStart_ + headerLength_) return Ok();
  auto header = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()) + headerStart_,
                          static_cast<size_t>(headerLength_));
  auto roots = ParseHeader(header);
  if (!roots) return fail(std::unexpected(roots.error()));
  roots_ = std::move(*roots);
  complete_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return Ok();
}

Result<void> CarHeaderCheck::Finish() const {
  if (failed_) return std::unexpected(*failed_);
  // Completion is tested before the empty buffer, because Feed clears buffer_ once the header has
  // parsed.
  if (complete_) return Ok();
  if (buffer_.empty()) return Fail("truncated CAR: empty input");
  if (headerStart_ == 0) return Fail("truncated CAR: header length: varint: unexpected end of data");
  return Fail("truncated CAR: header declares " + std::to_string(headerLength_) + " bytes, " +
              std::to_string(buffer_.size() - headerStart_) + " remain");
}

Result<std::vector<Cid>> CarIndex::ReadHeader(std::span<const uint8_t> car) {
  size_t pos = 0;
  auto headerLength = ReadUvarint(car, pos);
  if (!headerLength) {
    if (car.empty()) return Fail("truncated CAR: empty input");
    return Wrap("truncated CAR: header length", headerLength.error());
  }
  if (*headerLength == 0) return Fail("invalid CAR header: empty");
  // Compared with what is left and not as pos plus length, a sum that a huge declared length could
  // wrap around.
  if (*headerLength > car.size() - pos) {
    return Fail("truncated CAR: header declares " + std::to_string(*headerLength) + " bytes, " +
                std::to_string(car.size() - pos) + " remain");
  }
  return ParseHeader(car.subspan(pos, static_cast<size_t>(*headerLength)));
}

// Hash faults end the loop at once, while a layout fault waits in layoutFault until the blocks
// before it are hashed. The table is built last, from the CID hashes gathered on the way.
Result<CarIndex> CarIndex::Build(std::span<const uint8_t> car, ThreadPool* pool,
                                 const ReleaseFn& release) {
  auto roots = ReadHeader(car);
  if (!roots) return std::unexpected(roots.error());
  CarIndex index;
  index.car_ = car;
  index.roots_ = std::move(*roots);
  size_t pos = 0;
  // ReadUvarint moves pos past the varint, and the right side of += is evaluated first, so the
  // length is added to the moved pos. A 1-byte varint saying 58 takes pos from 0 to 1 to 59, the
  // first section.
  pos += static_cast<size_t>(*ReadUvarint(car, pos));

  // A window at a time: first the sections' layout, up to the first fault in it, then the
  // window's hashes, while the next window's layout is read on this thread. A hash fault in
  // a section before a layout fault is the one reported, as one pass would; windows come in
  // file order, so the first fault found is the first in the file.
  constexpr size_t kWindowBytes = size_t{8} << 20;
  constexpr size_t kGrain = 512;
  std::optional<Error> layoutFault;
  struct Window {
    std::vector<Block> blocks;
    std::vector<uint64_t> hashes;  // of each block's CID, for the table
    size_t start = 0;
    size_t end = 0;
  };
  auto readLayout = [&](Window& window) {
    window.start = pos;
    // Only a section's start is held to the window's end. One that begins inside is taken whole,
    // so a window can run past 8 MiB and no section is split.
    const size_t windowEnd = pos + std::min(kWindowBytes, car.size() - pos);
    while (pos < windowEnd) {
      const size_t sectionStart = pos;
      auto length = ReadUvarint(car, pos);
      if (!length) {
        layoutFault =
            Wrap("truncated CAR: section length at offset " + std::to_string(sectionStart),
                 length.error())
                .error();
        break;
      }
      if (*length == 0) {
        layoutFault = Error("invalid CAR: empty section at offset " + std::to_string(sectionStart));
        break;
      }
      if (*length > car.size() - pos) {
        layoutFault = Error("truncated CAR: section at offset " + std::to_string(sectionStart) +
                            " declares " + std::to_string(*length) + " bytes, " +
                            std::to_string(car.size() - pos) + " remain");
        break;
      }
      auto section = car.subspan(pos, static_cast<size_t>(*length));
      size_t cidLength = 0;
      auto cid = Cid::ReadPrefix(section, cidLength);
      if (!cid) {
        layoutFault =
            Wrap("invalid CAR: block CID at offset " + std::to_string(sectionStart), cid.error())
                .error();
        break;
      }
      const size_t dataLength = section.size() - cidLength;
      if (dataLength > UINT32_MAX - 1) {
        layoutFault = Error("invalid CAR: block too large for " + cid->String());
        break;
      }
      if (cid->HashCode() != kHashSha256) {
        layoutFault = Error("unsupported hash function in block " + cid->String());
        break;
      }
      Block block;
      // With a section body at offset 100 and a 36-byte CID, the data starts at 136 and CidOf
      // steps back 36 bytes to find the CID again; a 32-byte digest then starts at byte 4 of it.
      block.dataOffset = pos + cidLength;
      block.dataLength = static_cast<uint32_t>(dataLength);
      block.cidLength = static_cast<uint8_t>(cidLength);
      block.digestOffset = static_cast<uint8_t>(cidLength - cid->Digest().size());
      window.blocks.push_back(block);
      window.hashes.push_back(HashCidBytes(section.first(cidLength)));
      pos += static_cast<size_t>(*length);
    }
    window.end = pos;
  };

  std::vector<uint64_t> hashes;  // of every block so far
  Window next;
  readLayout(next);
  for (;;) {
    const size_t firstBlock = index.blocks_.size();
    index.blocks_.insert(index.blocks_.end(), next.blocks.begin(), next.blocks.end());
    hashes.insert(hashes.end(), next.hashes.begin(), next.hashes.end());
    // Block numbers are stored in 32 bits and kEmpty marks a free slot, so no block may get that
    // number.
    if (index.blocks_.size() >= kEmpty) return Fail("invalid CAR: too many blocks");
    const std::span<const uint8_t> window = car.subspan(next.start, next.end - next.start);
    // Decided before the hashing starts, because readFollowing moves pos and may set layoutFault.
    // A fault found there belongs to the next window, whose blocks still have to be hashed.
    const bool more = pos < car.size() && !layoutFault;
    Window following;

    // The window's first section whose bytes do not match its CID.
    const size_t total = index.blocks_.size();
    std::atomic<size_t> firstBad{total};
    auto check = [&](size_t begin, size_t end) {
      Sha256 hasher;
      // A range gives up once a lower block is known to be bad. A stale relaxed read only costs
      // some extra hashing, since the exchange below settles the lowest number.
      for (size_t i = firstBlock + begin;
           i < firstBlock + end && i < firstBad.load(std::memory_order_relaxed); ++i) {
        const Block& b = index.blocks_[i];
        auto expected = index.CidOf(b).subspan(b.digestOffset);
        const Sha256::Digest digest = hasher.Hash(car.subspan(b.dataOffset, b.dataLength));
        if (expected.size() != digest.size() ||
            std::memcmp(digest.data(), expected.data(), digest.size())) {
          size_t seen = firstBad.load();
          // Lowers firstBad to i unless it is lower already; a failed exchange reloads seen. If
          // blocks 40 and 12 fail on two threads, 12 remains whichever comes first.
          while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {
          }
          return;
        }
      }
    };
    auto readFollowing = [&] { readLayout(following); };
    if (pool) {
      pool->ParallelFor(total - firstBlock, kGrain, check,
                        more ? std::function<void()>(readFollowing) : std::function<void()>());
    } else {
      check(0, total - firstBlock);
      if (more) readFollowing();
    }
    if (firstBad.load() < total) {
      auto cid = Cid::FromBytes(index.CidOf(index.blocks_[firstBad.load()]));
      return Fail("block hash mismatch for " + (cid ? cid->String() : std::string("<cid>")));
    }
    if (release) release(window);
    if (!more) break;
    next = std::move(following);
  }
  if (layoutFault) return std::unexpected(*layoutFault);

  index.BuildTable(hashes);
  return index;
}

// The low bits of a hash pick the first slot and the search goes on one by one, wrapping at the
// end. At least half the slots stay free, so each search ends. 9 blocks ask for 18 slots and get
// 32; up to 8 blocks get 16.
void CarIndex::BuildTable(const std::vector<uint64_t>& hashes) {
  // At most half full.
  slots_.assign(std::bit_ceil(std::max<size_t>(16, blocks_.size() * 2)), Slot{kEmpty, 0});
  const size_t mask = slots_.size() - 1;
  count_ = 0;
  // The slots are met in no order: each is asked for a few blocks ahead of its use.
  constexpr size_t kAhead = 16;
  for (uint32_t n = 0; n < blocks_.size(); ++n) {
    if (n + kAhead < blocks_.size()) __builtin_prefetch(&slots_[hashes[n + kAhead] & mask]);
    const uint64_t hash = hashes[n];
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.block == kEmpty) {
        slot = {n, tag};
        ++count_;
        break;
      }
      if (slot.tag != tag) continue;
      auto cid = CidOf(blocks_[n]);
      auto other = CidOf(blocks_[slot.block]);
      if (other.size() == cid.size() && std::equal(other.begin(), other.end(), cid.begin())) {
        break;  // a repeated block: same CID, and the hash check proved the same bytes
      }
    }
  }
}

// Repeats the probe of BuildTable, so hash, mask and step must stay the same in both. The result
// is a block number for SlotData, not a position in slots_.
size_t CarIndex::FindSlot(std::span<const uint8_t> cidBytes) const {
  // An index not filled by Build has no slots; without this test the mask would wrap to all ones
  // and the probe would read past the table.
  if (slots_.empty()) return kNotFound;
  const size_t mask = slots_.size() - 1;
  const uint64_t hash = HashCidBytes(cidBytes);
  const auto tag = static_cast<uint32_t>(hash >> 32);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.block == kEmpty) return kNotFound;
    if (slot.tag != tag) continue;
    auto other = CidOf(blocks_[slot.block]);
    if (other.size() == cidBytes.size() &&
        std::equal(other.begin(), other.end(), cidBytes.begin())) {
      return slot.block;
    }
  }
}

// The number is not checked here: it must be below SlotCount(), which kNotFound is not.
std::span<const uint8_t> CarIndex::SlotData(size_t slot) const {
  const Block& b = blocks_[slot];
  return car_.subspan(b.dataOffset, b.dataLength);
}

}  // namespace kelpo::atproto

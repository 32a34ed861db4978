// CAR v1 parsing, block hash checks and the open-addressing block index.
#include "atproto/car.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "atproto/cbor.h"
#include "atproto/varint.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

// Reads a CAR file in two ways: a check of the header alone, fed in chunks as bytes arrive, and an
// index built over a complete buffer. Both measure the header by its length varint and hand its
// bytes to the same CBOR parser, which returns the root CIDs. The index build then walks the
// sections, hashes each recorded block against its CID and fills a hash table from CID bytes to
// block number. Lookups probe that table and return views into the caller's buffer, so the buffer
// must outlive the index and the spans taken from it.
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
    // The comparison is strict, so a repeated key fails as well as a misplaced one. Shorter keys
    // sort first, which puts "roots" (5 bytes) before "version" (7).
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
      // ReadArrayHeader has already refused a count larger than the bytes left, so a tiny header
      // can't drive a huge loop here.
      for (uint64_t r = 0; r < *n; ++r) {
        auto cid = reader.ReadLink();
        if (!cid) return Wrap("invalid CAR header: roots", cid.error());
        roots.push_back(*cid);
      }
      haveRoots = true;
    } else {
      // Unknown keys are tolerated, but their value must still be stepped over to leave the reader
      // at the next key.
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

// One digest context for the whole file: the one-shot SHA256() looks the
// algorithm up again on every call, which costs more than hashing a small block.
class Sha256Hasher {
 public:
  // Either pointer may be null if OpenSSL can't supply it. Digest tests for that, and the free
  // functions accept null.
  Sha256Hasher() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~Sha256Hasher() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  // Writes SHA256_DIGEST_LENGTH bytes to `out`. Initialising again on each call resets the
  // context, so one hasher serves many blocks in turn, but two threads must not share it.
  void Digest(std::span<const uint8_t> data, uint8_t* out) {
    unsigned int length = 0;
    if (md_ && ctx_ && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1 &&
        EVP_DigestUpdate(ctx_, data.data(), data.size()) == 1 &&
        EVP_DigestFinal_ex(ctx_, out, &length) == 1 && length == SHA256_DIGEST_LENGTH) {
      return;
    }
    // Reached when the context route is unavailable or fails part way; hashing restarts from the
    // whole input, so nothing left in `out` matters.
    SHA256(data.data(), data.size(), out);
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

}  // namespace

// Accepts the header in chunks of whatever size. `headerStart_` stays 0 until the length varint is
// complete, then holds the varint's size, which is at least 1. Once the header is parsed, later
// bytes are ignored; after a failure, each further call returns the same error.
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
    for (size_t i = 0; i < take; ++i) {
      buffer_ += bytes[i];
      if ((static_cast<uint8_t>(bytes[i]) & 0x80) == 0) {
        size_t pos = 0;
        auto data = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
        auto length = ReadUvarint(data, pos);
        if (!length) return fail(Wrap("truncated CAR: header length", length.error()));
        if (*length == 0) return fail(Fail("invalid CAR header: empty"));
        // Checked before any of the header body is buffered, so the declared length can't make the
        // buffer grow past this limit.
        if (*length > kMaxHeaderBytes) {
          return fail(Fail("invalid CAR header: declares " + std::to_string(*length) +
                           " bytes, more than " + std::to_string(kMaxHeaderBytes)));
        }
        headerLength_ = *length;
        headerStart_ = buffer_.size();
        // Drops the varint's bytes from the chunk, so that what remains starts at the header body
        // and isn't appended twice.
        bytes.remove_prefix(i + 1);
        break;
      }
      // No byte so far ended the varint and no more are allowed. The error is taken without a
      // test, which relies on ReadUvarint refusing such a run.
      if (buffer_.size() == kMaxVarintBytes) {
        size_t pos = 0;
        auto data = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
        return fail(Wrap("truncated CAR: header length", ReadUvarint(data, pos).error()));
      }
    }
    if (headerStart_ == 0) return Ok();
  }
  // Bytes still missing. With a one-byte varint declaring 58, the total is 59; if a first chunk of
  // 20 bytes is buffered, the next call wants 39.
  const size_t want = headerStart_ + static_cast<size_t>(headerLength_) - buffer_.size();
  buffer_.append(bytes.substr(0, std::min(want, bytes.size())));
  if (buffer_.size() < headerStart_ + headerLength_) return Ok();
  auto header = std::span(reinterpret_cast<const uint8_t*>(buffer_.data()) + headerStart_,
                          static_cast<size_t>(headerLength_));
  auto roots = ParseHeader(header);
  if (!roots) return fail(std::unexpected(roots.error()));
  roots_ = std::move(*roots);
  complete_ = true;
  // The roots have been extracted by now, so the buffered bytes can be released; `complete_` keeps
  // later calls from reaching the arithmetic above with an empty buffer.
  buffer_.clear();
  buffer_.shrink_to_fit();
  return Ok();
}

// To be called when the input has ended: it turns a header that is still incomplete into an error
// naming the stage reached.
Result<void> CarHeaderCheck::Finish() const {
  if (failed_) return std::unexpected(*failed_);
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
  // Compares with the bytes left rather than adding the length to `pos`, since a huge declared
  // length could wrap the sum.
  if (*headerLength > car.size() - pos) {
    return Fail("truncated CAR: header declares " + std::to_string(*headerLength) + " bytes, " +
                std::to_string(car.size() - pos) + " remain");
  }
  return ParseHeader(car.subspan(pos, static_cast<size_t>(*headerLength)));
}

// Keeps a view of `car`, not a copy. Without a pool the hashing runs on the calling thread, with
// the same outcome.
Result<CarIndex> CarIndex::Build(std::span<const uint8_t> car, ThreadPool* pool) {
  auto roots = ReadHeader(car);
  if (!roots) return std::unexpected(roots.error());
  CarIndex index;
  index.car_ = car;
  index.roots_ = std::move(*roots);
  size_t pos = 0;
  // ReadHeader has already accepted this varint and its length, so the dereference holds. The
  // right side of `+=` is evaluated first: `pos` moves past the varint, then past the header.
  pos += static_cast<size_t>(*ReadUvarint(car, pos));

  // First the sections' layout, up to the first fault in it; the hashes come after, and a
  // hash fault in a section before a layout fault is the one reported, as one pass would.
  std::optional<Error> layoutFault;
  while (pos < car.size()) {
    const size_t sectionStart = pos;
    auto length = ReadUvarint(car, pos);
    if (!length) {
      layoutFault = Wrap("truncated CAR: section length at offset " + std::to_string(sectionStart),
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
    block.dataOffset = pos + cidLength;
    block.dataLength = static_cast<uint32_t>(dataLength);
    block.cidLength = static_cast<uint8_t>(cidLength);
    // The digest is the tail of the CID: a 36-byte CID with a 32-byte digest gives offset 4.
    block.digestOffset = static_cast<uint8_t>(cidLength - cid->Digest().size());
    index.blocks_.push_back(block);
    pos += static_cast<size_t>(*length);
  }
  // Block numbers are stored in the table's slots, so none may equal the `kEmpty` marker.
  if (index.blocks_.size() >= kEmpty) return Fail("invalid CAR: too many blocks");

  // The first section whose bytes do not match its CID, in file order.
  const size_t total = index.blocks_.size();
  std::atomic<size_t> firstBad{total};
  auto check = [&](size_t begin, size_t end) {
    Sha256Hasher hasher;
    // Blocks at or after the lowest known mismatch can't change the answer, so a range stops
    // there. A stale relaxed read costs extra hashing but loses no earlier mismatch.
    for (size_t i = begin; i < end && i < firstBad.load(std::memory_order_relaxed); ++i) {
      const Block& b = index.blocks_[i];
      auto cid = index.CidOf(b);
      auto expected = cid.subspan(b.digestOffset);
      uint8_t digest[SHA256_DIGEST_LENGTH];
      hasher.Digest(car.subspan(b.dataOffset, b.dataLength), digest);
      // The length is tested first so that memcmp doesn't read past a shorter digest.
      if (expected.size() != sizeof digest || std::memcmp(digest, expected.data(), sizeof digest)) {
        size_t seen = firstBad.load();
        // Lowers `firstBad` to `i` unless another thread has already stored a smaller number; a
        // failed exchange reloads `seen` and the test repeats.
        while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    }
  };
  constexpr size_t kGrain = 512;
  if (pool) {
    // `check` refers to locals and `firstBad` is read right after, so this relies on ParallelFor
    // returning once all ranges are done.
    pool->ParallelFor(total, kGrain, check);
  } else {
    check(0, total);
  }
  if (firstBad.load() < total) {
    auto cid = Cid::FromBytes(index.CidOf(index.blocks_[firstBad.load()]));
    return Fail("block hash mismatch for " + (cid ? cid->String() : std::string("<cid>")));
  }
  // Comes after the hash result because the recorded blocks all lie before the layout fault.
  if (layoutFault) return std::unexpected(*layoutFault);

  index.BuildTable();
  return index;
}

void CarIndex::BuildTable() {
  // At most half full.
  slots_.assign(std::bit_ceil(std::max<size_t>(16, blocks_.size() * 2)), kEmpty);
  // The slot count is a power of two, so masking replaces a modulo: 9 blocks ask for 18 slots and
  // get 32, with mask 31.
  const size_t mask = slots_.size() - 1;
  count_ = 0;
  for (uint32_t n = 0; n < blocks_.size(); ++n) {
    auto cid = CidOf(blocks_[n]);
    for (size_t i = HashCidBytes(cid) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == kEmpty) {
        slots_[i] = n;
        // Counts distinct CIDs, so it can be lower than `blocks_.size()`.
        ++count_;
        break;
      }
      auto other = CidOf(blocks_[slots_[i]]);
      if (other.size() == cid.size() && std::equal(other.begin(), other.end(), cid.begin())) {
        break;  // a repeated block: same CID, and the hash check proved the same bytes
      }
    }
  }
}

// Returns an index into `blocks_`, not a table position. Must use the same hash and probe step as
// BuildTable; the free slots left there guarantee that a search for an absent CID ends.
size_t CarIndex::FindSlot(std::span<const uint8_t> cidBytes) const {
  // A table that was never built would give a mask of all ones and an out-of-bounds read.
  if (slots_.empty()) return kNotFound;
  const size_t mask = slots_.size() - 1;
  for (size_t i = HashCidBytes(cidBytes) & mask;; i = (i + 1) & mask) {
    const uint32_t n = slots_[i];
    if (n == kEmpty) return kNotFound;
    auto other = CidOf(blocks_[n]);
    if (other.size() == cidBytes.size() &&
        std::equal(other.begin(), other.end(), cidBytes.begin())) {
      return n;
    }
  }
}

// `slot` must come from a successful FindSlot; it isn't checked here.
std::span<const uint8_t> CarIndex::SlotData(size_t slot) const {
  const Block& b = blocks_[slot];
  return car_.subspan(b.dataOffset, b.dataLength);
}

std::optional<std::span<const uint8_t>> CarIndex::Find(const Cid& cid) const {
  size_t slot = FindSlot(cid);
  if (slot == kNotFound) return std::nullopt;
  return SlotData(slot);
}

}  // namespace kelpo::atproto

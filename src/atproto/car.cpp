// CAR v1 parsing, block hash checks and the open-addressing block index.
#include "atproto/car.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "atproto/cbor.h"
#include "atproto/varint.h"

namespace kelpo::atproto {
namespace {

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

// One digest context for the whole file: the one-shot SHA256() looks the
// algorithm up again on every call, which costs more than hashing a small block.
class Sha256Hasher {
 public:
  Sha256Hasher() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~Sha256Hasher() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Digest(std::span<const uint8_t> data, uint8_t* out) {
    unsigned int length = 0;
    if (md_ && ctx_ && EVP_DigestInit_ex(ctx_, md_, nullptr) == 1 &&
        EVP_DigestUpdate(ctx_, data.data(), data.size()) == 1 &&
        EVP_DigestFinal_ex(ctx_, out, &length) == 1 && length == SHA256_DIGEST_LENGTH) {
      return;
    }
    SHA256(data.data(), data.size(), out);
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

}  // namespace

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
  if (complete_) return Ok();
  if (buffer_.empty()) return Fail("truncated CAR: empty input");
  if (headerStart_ == 0) return Fail("truncated CAR: header length: varint: unexpected end of data");
  return Fail("truncated CAR: header declares " + std::to_string(headerLength_) + " bytes, " +
              std::to_string(buffer_.size() - headerStart_) + " remain");
}

Result<CarIndex> CarIndex::Build(std::span<const uint8_t> car) {
  CarIndex index;
  index.car_ = car;
  size_t pos = 0;
  auto headerLength = ReadUvarint(car, pos);
  if (!headerLength) {
    if (car.empty()) return Fail("truncated CAR: empty input");
    return Wrap("truncated CAR: header length", headerLength.error());
  }
  if (*headerLength == 0) return Fail("invalid CAR header: empty");
  if (*headerLength > car.size() - pos) {
    return Fail("truncated CAR: header declares " + std::to_string(*headerLength) + " bytes, " +
                std::to_string(car.size() - pos) + " remain");
  }
  auto roots = ParseHeader(car.subspan(pos, static_cast<size_t>(*headerLength)));
  if (!roots) return std::unexpected(roots.error());
  index.roots_ = std::move(*roots);
  pos += static_cast<size_t>(*headerLength);

  // Repository blocks average a few hundred bytes; start near the final table size (the
  // table stays at most half full) rather than above it, since it lives as long as the CAR.
  index.slots_.resize(std::bit_ceil(std::max<size_t>(64, (car.size() - pos) / 512)));
  Sha256Hasher hasher;
  while (pos < car.size()) {
    const size_t sectionStart = pos;
    auto length = ReadUvarint(car, pos);
    if (!length) {
      return Wrap("truncated CAR: section length at offset " + std::to_string(sectionStart),
                  length.error());
    }
    if (*length == 0)
      return Fail("invalid CAR: empty section at offset " + std::to_string(sectionStart));
    if (*length > car.size() - pos) {
      return Fail("truncated CAR: section at offset " + std::to_string(sectionStart) +
                  " declares " + std::to_string(*length) + " bytes, " +
                  std::to_string(car.size() - pos) + " remain");
    }
    auto section = car.subspan(pos, static_cast<size_t>(*length));
    size_t cidLength = 0;
    auto cid = Cid::ReadPrefix(section, cidLength);
    if (!cid) {
      return Wrap("invalid CAR: block CID at offset " + std::to_string(sectionStart), cid.error());
    }
    auto data = section.subspan(cidLength);
    if (data.size() > UINT32_MAX) return Fail("invalid CAR: block too large for " + cid->String());
    if (cid->HashCode() != kHashSha256) {
      return Fail("unsupported hash function in block " + cid->String());
    }
    uint8_t digest[SHA256_DIGEST_LENGTH];
    hasher.Digest(data, digest);
    if (std::memcmp(digest, cid->Digest().data(), sizeof digest) != 0) {
      return Fail("block hash mismatch for " + cid->String());
    }
    Slot slot;
    slot.cidOffset = pos;
    slot.cidLength = static_cast<uint8_t>(cidLength);
    slot.dataOffset = pos + cidLength;
    slot.dataLength = static_cast<uint32_t>(data.size());
    index.Insert(slot, HashCidBytes(cid->Bytes()));
    pos += static_cast<size_t>(*length);
  }
  return index;
}

void CarIndex::Insert(const Slot& slot, size_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  auto cid = CidOf(slot);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.cidLength == 0) {
      s = slot;
      ++count_;
      return;
    }
    auto other = CidOf(s);
    if (other.size() == cid.size() && std::equal(other.begin(), other.end(), cid.begin())) {
      return;  // a repeated block: same CID, and the hash check proved the same bytes
    }
  }
}

void CarIndex::Grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  count_ = 0;
  for (const Slot& s : old) {
    if (s.cidLength != 0) Insert(s, HashCidBytes(CidOf(s)));
  }
}

size_t CarIndex::FindSlot(std::span<const uint8_t> cidBytes) const {
  if (slots_.empty()) return kNotFound;
  const size_t mask = slots_.size() - 1;
  for (size_t i = HashCidBytes(cidBytes) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.cidLength == 0) return kNotFound;
    auto other = CidOf(s);
    if (other.size() == cidBytes.size() &&
        std::equal(other.begin(), other.end(), cidBytes.begin())) {
      return i;
    }
  }
}

std::span<const uint8_t> CarIndex::SlotData(size_t slot) const {
  const Slot& s = slots_[slot];
  return car_.subspan(s.dataOffset, s.dataLength);
}

std::optional<std::span<const uint8_t>> CarIndex::Find(const Cid& cid) const {
  size_t slot = FindSlot(cid);
  if (slot == kNotFound) return std::nullopt;
  return SlotData(slot);
}

}  // namespace kelpo::atproto

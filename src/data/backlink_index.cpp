// Finding the references in records, and the index of who refers to what.
#include "data/backlink_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <nlohmann/json.hpp>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cid.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/identity/syntax.h"
#include "atproto/repo/repo.h"

namespace kelpo {

namespace {

// Longest text, in bytes, that is taken as a target: 8192 still passes and 8193 does not. The path
// scans and the key scans both test texts through IsReferenceText, so they leave out the same long
// ones.
constexpr size_t kMaxTargetBytes = 8192;

// Whether a text is a reference: an at:// URI or a DID.
bool IsReferenceText(std::string_view text) {
  if (text.size() > kMaxTargetBytes) return false;
  if (text.starts_with("at://")) return text.size() > 5;
  if (text.starts_with("did:")) return atproto::ParseDID(text).has_value();
  return false;
}

// Writes ".reply" for a key of ASCII letters, digits, '_' and '$', and a bracketed JSON string
// such as ["a-b"] for other keys, the empty one included. A dot or bracket inside a key thus can't
// be mistaken for a step in the path. Callers cut the path back to its old length afterwards.
void AppendMemberPath(std::string& path, std::string_view key) {
  const bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
  });
  if (plain) {
    path.push_back('.');
    path.append(key);
  } else {
    path.push_back('[');
    atproto::AppendJsonString(path, key);
    path.push_back(']');
  }
}

// Collects references, each target once, until the record's allowance is spent.
class Collector {
 public:
  bool Full() const { return seen_ >= kMaxReferencesPerRecord; }
  void Found(std::string target, const std::string& path) {
    // Counted before the duplicate test, so the allowance bounds the references met and not the
    // distinct ones: a record naming one DID 1024 times spends it with a single entry in the
    // result.
    ++seen_;
    if (!targets_.insert(target).second) return;
    out_.push_back({std::move(target), path});
  }
  std::vector<FoundReference> Take() { return std::move(out_); }

 private:
  size_t seen_ = 0;
  std::unordered_set<std::string> targets_;
  std::vector<FoundReference> out_;
};

class CborScan {
 public:
  CborScan(std::span<const uint8_t> cbor, Collector& found) : reader_(cbor), found_(found) {}

  // Reads one item at `path`; false when the bytes end or do not decode.
  bool Item(std::string& path, size_t depth) {
    // A spent allowance gives the same false as a fault, which makes every enclosing array and map
    // return at once. What was collected so far stays in the collector.
    if (found_.Full() || depth > atproto::kMaxCborNesting) return false;
    auto head = reader_.ReadHead();
    if (!head) return false;
    switch (head->major) {
      case atproto::CborMajor::Text: {
        auto text = reader_.TakePayload(head->value);
        if (!text) return false;
        const std::string_view t = atproto::AsText(*text);
        if (IsReferenceText(t)) found_.Found(std::string(t), path);
        return true;
      }
      case atproto::CborMajor::Bytes:
        return reader_.TakePayload(head->value).has_value();
      case atproto::CborMajor::Array: {
        const size_t base = path.size();
        for (uint64_t i = 0; i < head->value; ++i) {
          path += "[" + std::to_string(i) + "]";
          const bool ok = Item(path, depth + 1);
          path.resize(base);
          if (!ok) return false;
        }
        return true;
      }
      case atproto::CborMajor::Map: {
        // Members in the order the JSON form shows them (bytewise by key), so that the first
        // place of a target is the first a reader meets.
        std::vector<std::pair<std::string_view, size_t>> members;
        // The member count comes from the bytes and may be far larger than what follows, so at
        // most 64 entries are reserved ahead; a map that really holds more grows the vector as it
        // is read.
        members.reserve(static_cast<size_t>(std::min<uint64_t>(head->value, 64)));
        for (uint64_t i = 0; i < head->value; ++i) {
          auto key = reader_.ReadText();
          if (!key) return false;
          // First pass over the map: note where each value starts and skip it, without looking
          // inside. The values are visited in a second pass, once the keys are sorted.
          members.emplace_back(*key, reader_.Pos());
          if (!reader_.Skip(atproto::kMaxCborNesting)) return false;
        }
        const size_t end = reader_.Pos();
        // DAG-CBOR orders keys by length first, so "uri" stands before "reply" in the bytes; after
        // this sort "reply" comes first, as in the JSON form.
        std::sort(members.begin(), members.end());
        const size_t base = path.size();
        for (const auto& [key, at] : members) {
          reader_.Seek(at);
          AppendMemberPath(path, key);
          const bool ok = Item(path, depth + 1);
          path.resize(base);
          if (!ok) return false;
        }
        // The member visited last need not be the last in the bytes, so the reader is moved to the
        // end of the map. Without this an enclosing array or map would go on reading from the
        // middle of this one.
        reader_.Seek(end);
        return true;
      }
      case atproto::CborMajor::Tag: {
        if (head->value != atproto::kCborTagCid) return false;
        auto bytes = reader_.ReadBytes();
        if (!bytes || bytes->empty()) return false;
        // A CID under this tag has a leading zero byte before its binary form, which is dropped
        // here. If the rest does not parse as a CID, the link is passed over and the scan goes on,
        // since the item itself was read in full.
        auto cid = atproto::Cid::FromBytes(bytes->subspan(1));
        if (cid) found_.Found(cid->String(), path);
        return true;
      }
      default:
        return true;  // numbers and simple values: their head is the whole item
    }
  }

 private:
  atproto::CborReader reader_;
  Collector& found_;
};

void ScanJson(const nlohmann::json& value, std::string& path, size_t depth, Collector& found) {
  if (found.Full() || depth > atproto::kMaxCborNesting) return;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (IsReferenceText(text)) found.Found(text, path);
  } else if (value.is_object()) {
    // Only an object whose single member is a "$link" string is a link. With a second member
    // beside it, it is walked like any other object.
    if (value.size() == 1 && value.contains("$link") && value["$link"].is_string()) {
      const auto& text = value["$link"].get_ref<const std::string&>();
      if (text.size() <= kMaxTargetBytes) found.Found(text, path);
      return;
    }
    const size_t base = path.size();
    for (const auto& [key, member] : value.items()) {
      AppendMemberPath(path, key);
      ScanJson(member, path, depth + 1, found);
      path.resize(base);
    }
  } else if (value.is_array()) {
    const size_t base = path.size();
    for (size_t i = 0; i < value.size(); ++i) {
      path += "[" + std::to_string(i) + "]";
      ScanJson(value[i], path, depth + 1, found);
      path.resize(base);
    }
  }
}

// The number of the record at `path` in the repository's key order, if it holds one.
std::optional<uint32_t> RecordNumber(const atproto::Repository& repository, std::string_view path) {
  // Binary search for the first key not below `path`, which relies on KeyAt rising with the
  // number. `lo` ends at RecordCount() when every key is smaller, hence the range test before the
  // final comparison.
  size_t lo = 0, hi = repository.RecordCount();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (repository.KeyAt(mid) < path) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < repository.RecordCount() && repository.KeyAt(lo) == path) return static_cast<uint32_t>(lo);
  return std::nullopt;
}


// The process's hash key, drawn once.
const std::array<uint64_t, 2>& HashKey() {
  // A function-local static is initialised once even when several threads arrive together, which
  // matters because Builder::Scan hashes on many threads. All keys in an index and in its queries
  // must come from this one draw, so they mean nothing in another process.
  static const std::array<uint64_t, 2> key = [] {
    std::random_device random;
    auto draw = [&] { return (static_cast<uint64_t>(random()) << 32) ^ random(); };
    return std::array<uint64_t, 2>{draw() | 1, draw()};
  }();
  return key;
}

// Multiplies to 128 bits and folds the high half onto the low one, so the upper bits of the
// product count too: 2^32 times 2^32 is 2^64, whose low half is 0 and high half 1, giving 1.
uint64_t Mix(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// A keyed hash of `kind` and `bytes`, eight bytes a round.
uint64_t KeyedHash(char kind, std::span<const uint8_t> bytes) {
  const auto& key = HashKey();
  // `kind` is 't' for texts and 'c' for binary CIDs; mixing it in gives equal bytes of the two
  // kinds separate keys.
  uint64_t h = Mix(key[0] ^ static_cast<uint8_t>(kind), key[1] ^ bytes.size());
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = Mix(h ^ word, key[0] ^ 0x9e3779b97f4a7c15ull);
  }
  // The last 0 to 7 bytes, padded with zeros. A 20-byte input takes two full rounds and leaves 4
  // bytes here. The low eight bits of the length go into the top byte, which helps tell a short
  // tail from one that really ends in zeros.
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return Mix(h ^ tail ^ (bytes.size() << 56), key[1] ^ 0xc2b2ae3d27d4eb4full);
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The keys of one record, each once, until the allowance is spent; the first few without
// touching the heap.
class KeyCollector {
 public:
  bool Full() const { return seen_ >= kMaxReferencesPerRecord; }
  void Found(uint64_t key) {
    ++seen_;
    const uint64_t* end = Data() + count_;
    if (std::find(Data(), end, key) != end) return;
    if (count_ < kInline) {
      inline_[count_] = key;
    } else {
      // The ninth distinct key moves the first eight to the heap, so that all of them lie in one
      // run. Data() switches to that run only once count_ has passed kInline, so the vector must
      // be filled before the count is raised.
      if (count_ == kInline) more_.assign(inline_, inline_ + kInline);
      more_.push_back(key);
    }
    ++count_;
  }
  const uint64_t* Data() const { return count_ > kInline ? more_.data() : inline_; }
  size_t Size() const { return count_; }
  std::vector<uint64_t> Take() const { return {Data(), Data() + count_}; }

 private:
  static constexpr size_t kInline = 8;
  size_t seen_ = 0;
  size_t count_ = 0;
  uint64_t inline_[kInline];
  std::vector<uint64_t> more_;
};

// The load's pass: the items in the order the bytes hold them, no paths.
bool ScanKeysOf(atproto::CborReader& reader, KeyCollector& found, size_t depth) {
  if (found.Full() || depth > atproto::kMaxCborNesting) return false;
  auto head = reader.ReadHead();
  if (!head) return false;
  switch (head->major) {
    case atproto::CborMajor::Text: {
      auto text = reader.TakePayload(head->value);
      if (!text) return false;
      if (IsReferenceText(atproto::AsText(*text))) found.Found(KeyedHash('t', *text));
      return true;
    }
    case atproto::CborMajor::Bytes:
      return reader.TakePayload(head->value).has_value();
    case atproto::CborMajor::Array:
      for (uint64_t i = 0; i < head->value; ++i) {
        if (!ScanKeysOf(reader, found, depth + 1)) return false;
      }
      return true;
    case atproto::CborMajor::Map:
      for (uint64_t i = 0; i < head->value; ++i) {
        // The member's name is read only to get past it: a DID used as a key is not a reference,
        // here as in CborScan.
        if (!reader.ReadText() || !ScanKeysOf(reader, found, depth + 1)) return false;
      }
      return true;
    case atproto::CborMajor::Tag: {
      if (head->value != atproto::kCborTagCid) return false;
      auto bytes = reader.ReadBytes();
      if (!bytes || bytes->empty()) return false;
      // Hashes the binary CID without its leading zero byte and without parsing it. KeyOfCid and
      // the JSON pass hash the same form, so a link gets one key whichever way it was read.
      found.Found(KeyedHash('c', bytes->subspan(1)));
      return true;
    }
    default:
      return true;
  }
}

// Has to yield the same keys as ScanKeysOf for the same record, because live records are matched
// against the same query keys as loaded ones. A "$link" is therefore parsed to its binary form
// before hashing, and one that doesn't parse gives no key.
void ScanJsonKeysOf(const nlohmann::json& value, KeyCollector& found, size_t depth) {
  if (found.Full() || depth > atproto::kMaxCborNesting) return;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (IsReferenceText(text)) found.Found(KeyedHash('t', AsBytes(text)));
  } else if (value.is_object()) {
    if (value.size() == 1 && value.contains("$link") && value["$link"].is_string()) {
      if (auto cid = atproto::Cid::Parse(value["$link"].get_ref<const std::string&>())) {
        found.Found(KeyedHash('c', cid->Bytes()));
      }
      return;
    }
    for (const auto& [key, member] : value.items()) ScanJsonKeysOf(member, found, depth + 1);
  } else if (value.is_array()) {
    for (const auto& member : value) ScanJsonKeysOf(member, found, depth + 1);
  }
}

}  // namespace

std::vector<FoundReference> ScanRecordReferences(std::span<const uint8_t> cbor) {
  Collector found;
  std::string path;
  CborScan(cbor, found).Item(path, 0);
  return found.Take();
}

std::vector<FoundReference> ScanRecordJsonReferences(std::string_view json) {
  Collector found;
  // With exceptions turned off, a text that does not parse comes back as a discarded value. The
  // result is then empty, since nothing is scanned until the whole text has parsed.
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_discarded()) return {};
  std::string path;
  ScanJson(value, path, 0, found);
  return found.Take();
}

BacklinkIndex::TargetKey BacklinkIndex::KeyOfText(std::string_view text) {
  return KeyedHash('t', AsBytes(text));
}

BacklinkIndex::TargetKey BacklinkIndex::KeyOfCid(std::span<const uint8_t> cidBytes) {
  return KeyedHash('c', cidBytes);
}

std::vector<BacklinkIndex::TargetKey> BacklinkIndex::ScanKeys(std::span<const uint8_t> cbor) {
  KeyCollector found;
  atproto::CborReader reader(cbor);
  ScanKeysOf(reader, found, 0);
  return found.Take();
}

std::vector<BacklinkIndex::TargetKey> BacklinkIndex::ScanJsonKeys(std::string_view json) {
  KeyCollector found;
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (!value.is_discarded()) ScanJsonKeysOf(value, found, 0);
  return found.Take();
}

// All slots exist before the first Scan and the vector is not resized during scanning, so threads
// working on different records write to separate elements and need no lock.
BacklinkIndex::Builder::Builder(size_t records) : slots_(records) {}

void BacklinkIndex::Builder::Scan(uint32_t record, std::span<const uint8_t> cbor) {
  if (record >= slots_.size()) return;
  Slot& slot = slots_[record];
  KeyCollector found;
  atproto::CborReader reader(cbor);
  ScanKeysOf(reader, found, 0);
  slot.count = static_cast<uint32_t>(found.Size());
  // Finish picks the inline keys or the heap array by this same limit of two, so the two tests
  // must change together.
  if (found.Size() <= 2) {
    std::copy(found.Data(), found.Data() + found.Size(), slot.inline_);
  } else {
    slot.more = std::make_unique<TargetKey[]>(found.Size());
    std::copy(found.Data(), found.Data() + found.Size(), slot.more.get());
  }
}

std::shared_ptr<const BacklinkIndex> BacklinkIndex::Builder::Finish() {
  auto index = std::make_shared<BacklinkIndex>();
  size_t total = 0;
  for (const Slot& slot : slots_) total += slot.count;
  index->sites_.reserve(total);
  // Sorted by a counting pass on the keys' top bits, then each small bucket by itself: the
  // keys are spread evenly, so the buckets hold one or two sites each.
  constexpr int kBits = 16;
  std::vector<uint32_t> start((size_t{1} << kBits) + 1, 0);
  auto bucket = [](TargetKey key) { return static_cast<size_t>(key >> (64 - kBits)); };
  auto each = [&](auto&& fn) {
    for (size_t r = 0; r < slots_.size(); ++r) {
      const Slot& slot = slots_[r];
      const TargetKey* keys = slot.count > 2 ? slot.more.get() : slot.inline_;
      for (uint32_t i = 0; i < slot.count; ++i) fn(keys[i], static_cast<uint32_t>(r));
    }
  };
  // Counts are stored one place up, so that after the running sum start[b] is where bucket b
  // begins and start[b + 1] where it ends. Buckets of 2, 0 and 3 sites give 0, 2, 2, 5.
  each([&](TargetKey key, uint32_t) { ++start[bucket(key) + 1]; });
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  index->sites_.resize(total);
  {
    // A separate copy serves as the write positions, because the unchanged bounds in `start` are
    // needed again for sorting each bucket.
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    each([&](TargetKey key, uint32_t record) { index->sites_[next[bucket(key)]++] = {key, record}; });
  }
  // Swapping with an empty vector releases the slots and their heap arrays before the sort, which
  // clear() would not do for the vector's own storage. The builder is empty from here on, hence
  // Finish only once.
  std::vector<Slot>().swap(slots_);
  for (size_t b = 0; b + 1 < start.size(); ++b) {
    if (start[b + 1] - start[b] > 1) {
      std::sort(index->sites_.begin() + start[b], index->sites_.begin() + start[b + 1]);
    }
  }
  return index;
}

std::vector<uint32_t> BacklinkIndex::loadedRecords(const atproto::Repository& repository,
                                                   TargetKey a, TargetKey b) const {
  // An index made by WithRecords has no sites of its own and reads those of the loaded index it
  // shares.
  const BacklinkIndex& loaded = loaded_ ? *loaded_ : *this;
  std::vector<uint32_t> out;
  // Zero stands for "no key". When both keys are equal the second is dropped, so the same sites
  // are not walked twice.
  const TargetKey keys[2] = {a, b == a ? 0 : b};
  for (TargetKey key : keys) {
    if (key == 0) continue;
    auto first = std::lower_bound(loaded.sites_.begin(), loaded.sites_.end(), Site{key, 0});
    for (auto it = first; it != loaded.sites_.end() && it->target == key; ++it) {
      if (it->record >= repository.RecordCount()) continue;
      // The sites of a replaced record describe its old content. Its present references, if it has
      // any, are in live_->records and are matched by the callers.
      if (live_ && live_->replaced.contains(it->record)) continue;
      out.push_back(it->record);
    }
  }
  // A record that names both the URI and the CID was added once for each key, so duplicates are
  // removed after sorting.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool BacklinkIndex::liveRefers(const std::vector<TargetKey>& keys, TargetKey a, TargetKey b) const {
  return std::any_of(keys.begin(), keys.end(),
                     [&](TargetKey k) { return (a != 0 && k == a) || (b != 0 && k == b); });
}

std::vector<std::string> BacklinkIndex::RecordsReferringTo(const atproto::Repository& repository,
                                                           std::string_view uri,
                                                           std::span<const uint8_t> cid) const {
  const TargetKey a = uri.empty() ? 0 : KeyOfText(uri);
  const TargetKey b = cid.empty() ? 0 : KeyOfCid(cid);
  std::vector<std::string> out;
  for (uint32_t record : loadedRecords(repository, a, b)) out.emplace_back(repository.KeyAt(record));
  if (live_) {
    for (const auto& [path, keys] : live_->records) {
      if (liveRefers(keys, a, b)) out.push_back(path);
    }
    // Loaded and live paths are two sorted runs one after the other; sorting brings them into a
    // single path order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

size_t BacklinkIndex::CountReferencesTo(const atproto::Repository& repository, std::string_view uri,
                                        std::span<const uint8_t> cid) const {
  const TargetKey a = uri.empty() ? 0 : KeyOfText(uri);
  const TargetKey b = cid.empty() ? 0 : KeyOfCid(cid);
  // The two counts can be added because a rewritten record is left out of the loaded ones. If five
  // loaded records refer to the target and one is rewritten but still does, this gives 4 + 1.
  size_t n = loadedRecords(repository, a, b).size();
  if (live_) {
    for (const auto& [path, keys] : live_->records) n += liveRefers(keys, a, b);
  }
  return n;
}

std::shared_ptr<const BacklinkIndex> BacklinkIndex::WithRecords(
    const atproto::Repository& repository,
    const std::vector<std::pair<std::string, std::vector<TargetKey>>>& records) const {
  auto next = std::make_shared<BacklinkIndex>();
  // Points at the loaded index itself and not at the previous live one, so the chain stays one
  // step long however many commits follow. shared_from_this needs this index to be owned by a
  // shared_ptr already.
  next->loaded_ = loaded_ ? loaded_ : shared_from_this();
  auto live = live_ ? std::make_shared<Live>(*live_) : std::make_shared<Live>();
  for (const auto& [path, keys] : records) {
    // Record numbers are places in the loaded repository's key order, so `repository` must be the
    // one the index was built from. A path that is new since then has no number and nothing to
    // hide.
    if (auto number = RecordNumber(repository, path)) live->replaced.insert(*number);
    // No keys means the record was deleted or refers to nothing now. Its live entry goes, but its
    // number stays in `replaced`, or the old references would show again.
    if (keys.empty()) {
      live->records.erase(path);
    } else {
      live->records[path] = keys;
    }
  }
  next->live_ = std::move(live);
  return next;
}

size_t BacklinkIndex::MemoryBytes() const {
  // The 16 and 64 bytes below are rough allowances for set and map nodes. For a live index the
  // shared loaded sites are not added, as they belong to the index behind loaded_.
  size_t bytes = sites_.capacity() * sizeof(Site);
  if (live_) {
    bytes += live_->replaced.size() * 16;
    for (const auto& [path, keys] : live_->records) bytes += path.size() + 64 + keys.size() * 8;
  }
  return bytes;
}

}  // namespace kelpo

// Commit decoding, the MST walk and record lookup.
#include "atproto/repo/repo.h"

#include <algorithm>
#include <optional>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/cbor.h"
#include "atproto/encoding/data_model_json.h"
#include "core/thread_pool.h"
#include "core/utf8.h"

namespace kelpo::atproto {
namespace {

// How often the walks give the CAR's pages back (Repository::ReleasePages): after this many
// MST nodes, or this many entries read from their nodes.
constexpr size_t kReleaseEveryNodes = 4096;
constexpr size_t kReleaseEveryEntries = 16384;

// Wraps the CID in an object whose single member "/" holds its string form, the way DAG-JSON
// writes a link.
nlohmann::ordered_json LinkJson(const Cid& cid) {
  nlohmann::ordered_json link = nlohmann::ordered_json::object();
  link["/"] = cid.String();
  return link;
}

}  // namespace

// Reads the map one pair at a time and notes which of the required keys it has met. The checks
// that need the whole map come after the loop, so key order does not affect them. did, version and
// data must be there; prev, sig and rev may be missing and then keep their empty defaults.
Result<Commit> DecodeCommit(std::span<const uint8_t> block) {
  CborReader reader(block);
  auto fields = reader.ReadMapHeader();
  if (!fields) return Wrap("invalid commit", fields.error());
  Commit commit;
  bool haveDid = false, haveVersion = false, haveData = false;
  std::string_view previous;
  for (uint64_t i = 0; i < *fields; ++i) {
    auto key = reader.ReadText();
    if (!key) return Wrap("invalid commit", key.error());
    // The comparison is strict, so a repeated key fails here as well as one out of order. The
    // first key has nothing before it to be compared with, hence the test on i.
    if (i > 0 && !CanonicalKeyLess(previous, *key)) {
      return Fail("invalid commit: keys out of order or repeated");
    }
    previous = *key;
    // Starts as success, so a branch that has nothing to report, such as a null prev, passes the
    // check at the end of the loop body.
    Result<void> field;
    if (*key == "did") {
      auto did = reader.ReadText();
      if (did) commit.did = std::string(*did), haveDid = true;
      field = did ? Result<void>{} : std::unexpected(did.error());
    } else if (*key == "version") {
      auto version = reader.ReadInt();
      if (version) commit.version = *version, haveVersion = true;
      field = version ? Result<void>{} : std::unexpected(version.error());
    } else if (*key == "data") {
      auto data = reader.ReadLink();
      if (data) commit.data = *data, haveData = true;
      field = data ? Result<void>{} : std::unexpected(data.error());
    } else if (*key == "prev") {
      // A null prev and a missing one both leave commit.prev empty; CommitToJson writes null for
      // either.
      if (!reader.ReadNullIf()) {
        auto prev = reader.ReadLink();
        if (prev) commit.prev = *prev;
        field = prev ? Result<void>{} : std::unexpected(prev.error());
      }
    } else if (*key == "sig") {
      auto sig = reader.ReadBytes();
      if (sig) commit.sig.assign(sig->begin(), sig->end());
      field = sig ? Result<void>{} : std::unexpected(sig.error());
    } else if (*key == "rev") {
      auto rev = reader.ReadText();
      if (rev) commit.rev = std::string(*rev);
      field = rev ? Result<void>{} : std::unexpected(rev.error());
    } else {
      // An unknown key is tolerated, but its value still has to be stepped over, or the next
      // ReadText would start in the middle of it.
      field = reader.Skip(kMaxCborNesting);
    }
    if (!field) return Wrap("invalid commit: " + std::string(*key), field.error());
  }
  if (!reader.AtEnd()) return Fail("invalid commit: trailing bytes");
  if (!haveDid) return Fail("invalid commit: no did");
  if (!haveVersion) return Fail("invalid commit: no version");
  if (!haveData) return Fail("invalid commit: no data");
  if (commit.version != 2 && commit.version != 3) {
    return Fail("unsupported repo version " + std::to_string(commit.version));
  }
  // The link names the root node of the tree, which LoadTree hands to the cursor, so a link with
  // another codec is turned away before any walk starts.
  if (commit.data.Codec() != kCodecDagCbor)
    return Fail("invalid commit: data is not a dag-cbor link");
  return commit;
}

// ordered_json keeps members in the order they are inserted, so the order of these statements is
// the order of the output.
nlohmann::ordered_json CommitToJson(const Commit& commit) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["did"] = commit.did;
  out["version"] = commit.version;
  out["prev"] = commit.prev ? LinkJson(*commit.prev) : nlohmann::ordered_json(nullptr);
  out["data"] = LinkJson(commit.data);
  if (!commit.sig.empty()) out["sig"] = Base64Encode(commit.sig, true);
  if (!commit.rev.empty()) out["rev"] = commit.rev;
  return out;
}

Result<Repository> LoadRepositoryFromCar(std::span<const uint8_t> car) {
  return LoadRepositoryFromCar(std::vector<uint8_t>(car.begin(), car.end()));
}

Result<Repository> LoadRepositoryFromCar(std::vector<uint8_t> car) {
  // The vector goes to the heap before the span over it is taken. Handing on the shared_ptr
  // afterwards moves only the pointer, so the span stays valid.
  auto owned = std::make_shared<const std::vector<uint8_t>>(std::move(car));
  std::span<const uint8_t> bytes(*owned);
  return LoadRepositoryFromCar(std::move(owned), bytes);
}

Result<Repository> LoadRepositoryFromCar(std::shared_ptr<const void> owner,
                                         std::span<const uint8_t> car, ThreadPool* pool,
                                         ReleaseFn release) {
  auto index = CarIndex::Build(car, pool, release);
  if (!index) return std::unexpected(index.error());
  // The repository takes over the owner before any block is read, so the bytes behind the index
  // live as long as it does, on the error returns below too.
  Repository repo(std::move(owner), car, std::move(*index), std::move(release));
  // front() requires at least one root. Further roots are not looked at.
  const Cid root = repo.index_.Roots().front();
  auto block = repo.index_.Find(root);
  if (!block) return Fail("commit block not found: " + root.String());
  auto commit = DecodeCommit(*block);
  if (!commit) return std::unexpected(commit.error());
  // Must be set before LoadTree, which starts its walk at commit_.data.
  repo.commit_ = std::move(*commit);
  repo.commitCid_ = root;
  if (auto tree = repo.LoadTree(); !tree) return std::unexpected(tree.error());
  return repo;
}

// Walks the whole tree with the cursor, every subtree opened, and lists its entries.
Result<void> Repository::LoadTree() {
  // Room for about as many entries as there are blocks, so that the lists seldom move while
  // they grow; capacity never used is never touched and costs no memory.
  entries_.reserve(index_.BlockCount());
  // 48 bytes a key is only a starting size: 1000 blocks reserve 48000 bytes, and longer keys
  // simply make the string grow.
  keys_.reserve(index_.BlockCount() * 48);
  MstCursor cursor(index_);
  if (auto root = cursor.Start(commit_.data.Bytes()); !root) return root;
  while (true) {
    auto item = cursor.Peek();
    if (!item) return std::unexpected(item.error());
    if (*item == MstCursor::Item::End) break;
    if (*item == MstCursor::Item::Subtree) {
      if (auto sub = cursor.Open(); !sub) return sub;
      // The node count changes only when a subtree is opened, so testing it here releases once per
      // multiple; tested for entries too, it would release again and again while the count stood
      // still.
      if (cursor.NodesRead() % kReleaseEveryNodes == 0) ReleasePages();
      continue;
    }
    // Key and value are read before Skip moves the cursor past the entry.
    const std::string_view key = cursor.Key();
    const std::span<const uint8_t> value = cursor.Value();
    // Entries hold offsets rather than pointers, because keys_ may move while it grows and when
    // the repository itself is moved. The key's offset is the size of keys_ before the key is
    // added: for "a/1" and then "a/2" the entries get offsets 0 and 3, each with length 3. The
    // value must lie inside car_ for the subtraction to give its offset.
    entries_.push_back({keys_.size(), static_cast<uint32_t>(key.size()),
                        static_cast<uint32_t>(value.size()),
                        static_cast<uint64_t>(value.data() - car_.data())});
    keys_ += key;
    cursor.Skip();
  }
  ReleasePages();
  return {};
}

// Entries keep only the place of the CID in the CAR, so it is parsed anew on each call. Lookups in
// the index use the raw bytes instead and avoid that.
Cid Repository::CidOf(const Entry& e) const {
  return *Cid::FromBytes({car_.data() + e.cidOffset, e.cidLength});
}

// A binary search, which works because LoadTree adds entries in ascending key order. lower_bound
// gives the first key not less than the path, so the equality test is what tells a hit from the
// next larger key. The pointer leads into entries_.
const Repository::Entry* Repository::FindEntry(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [this](const Entry& e, std::string_view p) { return KeyOf(e) < p; });
  if (it == entries_.end() || KeyOf(*it) != path) return nullptr;
  return &*it;
}

// Reads the entry list alone and does not look up record blocks, so a record whose block is absent
// is still passed to `fn`.
Result<void> Repository::WalkMst(const WalkFn& fn) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (auto r = fn(KeyOf(entries_[i]), CidOf(entries_[i])); !r) return r;
    // Counting from i + 1 puts the first release after a full 16384 entries instead of after the
    // first one.
    if ((i + 1) % kReleaseEveryEntries == 0) ReleasePages();
  }
  ReleasePages();
  return {};
}

Result<void> Repository::ForEachRecord(const RecordFn& fn, const RecordWalk& walk) const {
  // Records are decoded a batch at a time and handed to `fn` in order. With a pool, the next
  // batch is decoded on the workers while this thread hands the last one out, so two batches'
  // texts are held at once.
  struct Decoded {
    std::string json;
    std::optional<RecordFault> fault;
    Error cause;
  };
  const size_t threads = walk.pool ? walk.pool->Size() : 1;
  // With 10000 records and a pool of 8 threads the batch size is 4096, giving batches at 0, 4096
  // and 8192, the last with 1808 records. The lower bound of 1 keeps the size from being zero.
  const size_t batchSize =
      std::max<size_t>(1, std::min<size_t>(entries_.size(), threads > 1 ? 4096 : 1024));
  std::vector<Decoded> batches[2];
  batches[0].resize(batchSize);
  // The second buffer is needed only when one batch is decoded while another is handed out;
  // without a pool the first is used again for each batch.
  if (walk.pool && entries_.size() > batchSize) batches[1].resize(batchSize);

  // Fills slots begin to end of `batch` from the records that start at `first`. A fault is stored
  // in its slot, not returned, so that the error reported is the first in key order, whichever
  // thread finished first.
  auto decode = [&](std::vector<Decoded>& batch, size_t first, size_t begin, size_t end) {
    constexpr size_t kAhead = 8;
    for (size_t i = begin; i < end; ++i) {
      // Asks for the index data of the record eight places on, so that it can be on its way into
      // the cache when the loop gets there.
      if (i + kAhead < end) {
        const Entry& ahead = entries_[first + i + kAhead];
        index_.Prefetch({car_.data() + ahead.cidOffset, ahead.cidLength});
      }
      const Entry& e = entries_[first + i];
      Decoded& d = batch[i];
      // Slots are used again for later batches: text or a fault left from an earlier record would
      // otherwise be taken for this one's. `cause` can stay, as it is read only when a fault is
      // set.
      d.json.clear();
      d.fault.reset();
      size_t slot = index_.FindSlot({car_.data() + e.cidOffset, e.cidLength});
      if (slot == CarIndex::kNotFound) {
        d.fault = RecordFault::kMissingBlock;
        d.cause = Error("record block not found: " + CidOf(e).String());
        continue;
      }
      // A failed decode may leave partial text in the slot; handOut tests the fault first, so `fn`
      // does not see it.
      auto r = walk.checkOnly ? CheckRecord(index_.SlotData(slot))
                              : AppendRecordJson(d.json, index_.SlotData(slot));
      if (!r) {
        d.fault = RecordFault::kUndecodable;
        d.cause = r.error();
      } else if (walk.inspect) {
        // The whole batch is decoded before it is handed out, so this can run for records after a
        // faulty one, which `fn` never gets.
        walk.inspect(first + i, index_.SlotData(slot));
      }
    }
  };
  // Hands out the decoded batch that starts at `first`; the first fault or error ends it.
  auto handOut = [&](const std::vector<Decoded>& batch, size_t first) -> Result<void> {
    const size_t count = std::min(batchSize, entries_.size() - first);
    for (size_t i = 0; i < count; ++i) {
      const Entry& e = entries_[first + i];
      const std::string_view path = KeyOf(e);
      const Decoded& d = batch[i];
      if (d.fault) {
        if (walk.describe) return std::unexpected(walk.describe(path, CidOf(e), *d.fault, d.cause));
        return Wrap(std::string(path), d.cause);
      }
      // The text lies in a slot that a later batch overwrites, so `fn` must copy what it wants to
      // keep.
      if (auto r = fn(path, CidOf(e), d.json); !r) return r;
    }
    // first + count is the running total, not the size of this batch. A batch that ends in an
    // error reports no progress.
    if (walk.progress) walk.progress(first + count);
    return {};
  };

  // Decodes the batch at `first` into `batch` while `alongside` runs on this thread.
  auto decodeBatch = [&](std::vector<Decoded>& batch, size_t first,
                         const std::function<void()>& alongside) {
    const size_t count = std::min(batchSize, entries_.size() - first);
    if (walk.pool) {
      walk.pool->ParallelFor(
          count, 64, [&](size_t begin, size_t end) { decode(batch, first, begin, end); },
          alongside);
    } else {
      if (alongside) alongside();
      decode(batch, first, 0, count);
    }
  };

  if (entries_.empty()) return {};
  if (walk.cancelled && walk.cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
  decodeBatch(batches[0], 0, {});
  ReleasePages();
  size_t current = 0;
  // At the top of each round batches[current] holds the decoded records from `first` on.
  for (size_t first = 0; first < entries_.size(); first += batchSize) {
    const size_t next = first + batchSize;
    Result<void> handed;
    if (next < entries_.size() && walk.pool) {
      // With a pool this is asked before the current batch is handed out, so cancelling drops
      // records already decoded. Without one, the current batch goes out first.
      if (walk.cancelled && walk.cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
      // The workers write the other buffer while handOut reads this one, so the two must never be
      // the same.
      decodeBatch(batches[1 - current], next,
                  [&] { handed = handOut(batches[current], first); });
      ReleasePages();
      // Looked at only after the parallel work has returned, so `inspect` may already have seen
      // records of the next batch when `fn` has failed in this one.
      if (!handed) return handed;
      current = 1 - current;
      continue;
    }
    // Reached for the last batch, and for every batch when there is no pool.
    if (auto r = handOut(batches[current], first); !r) return r;
    if (next < entries_.size()) {
      if (walk.cancelled && walk.cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
      decodeBatch(batches[current], next, {});
      ReleasePages();
    }
  }
  return {};
}

// Answers from the tree alone, so it can succeed for a record whose block the CAR does not hold;
// GetRecordBytes then fails with its own message.
Result<Cid> Repository::GetRecordCid(std::string_view path) const {
  const Entry* e = FindEntry(path);
  if (!e) return Fail("record not found: " + std::string(path));
  return CidOf(*e);
}

Result<std::span<const uint8_t>> Repository::GetRecordBytes(std::string_view path) const {
  const Entry* e = FindEntry(path);
  if (!e) return Fail("record not found: " + std::string(path));
  size_t slot = index_.FindSlot({car_.data() + e->cidOffset, e->cidLength});
  if (slot == CarIndex::kNotFound) return Fail("record block not found: " + CidOf(*e).String());
  return index_.SlotData(slot);
}

Result<std::span<const uint8_t>> Repository::GetRecordBytes(std::string_view collection,
                                                            std::string_view rkey) const {
  // The joined path is needed only for the lookup; the span returned comes from the block index,
  // not from this string.
  std::string path;
  path.reserve(collection.size() + 1 + rkey.size());
  path.append(collection).append("/").append(rkey);
  return GetRecordBytes(path);
}

Result<nlohmann::json> Repository::GetRecord(std::string_view path) const {
  auto bytes = GetRecordBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return DecodeRecord(*bytes);
}

Result<std::string> Repository::GetRecordJson(std::string_view path) const {
  auto bytes = GetRecordBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return RecordToJson(*bytes);
}

}  // namespace kelpo::atproto

// A repository loaded from a CAR file: its commit and its Merkle search tree
// (MST), walked once at load time in key order with the tree cursor's structural checks
// (atproto/mst_cursor), so that records can be listed in order and looked up by path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/car.h"
#include "atproto/repo/mst_cursor.h"
#include "core/error.h"

namespace kelpo {
class ThreadPool;
}

namespace kelpo::atproto {

struct Commit {
  std::string did;
  int64_t version = 0;
  std::optional<Cid> prev;
  Cid data;
  std::vector<uint8_t> sig;
  std::string rev;
};

// Decodes a commit block. Versions 2 and 3 are accepted.
Result<Commit> DecodeCommit(std::span<const uint8_t> block);

// The commit's JSON form, members in this order: did, version, prev (a link
// {"/": cid} or null), data, sig (padded base64; left out when empty) and rev
// (left out when empty).
nlohmann::ordered_json CommitToJson(const Commit& commit);

// How a record that cannot be shown failed the walk.
enum class RecordFault {
  kMissingBlock,  // no block in the CAR for the CID the tree names
  kUndecodable,   // the block is not a valid data-model record
};

// Settings of one walk over the records.
struct RecordWalk {
  // Decoding runs on the pool's threads when given; `fn` is still called on the caller's
  // thread, in key order, and the result is the same as without a pool.
  ThreadPool* pool = nullptr;
  // The error a faulty record ends the walk with; "<path>: <cause>" when empty (a missing
  // block's cause being "record block not found: <cid>").
  std::function<Error(std::string_view path, const Cid& cid, RecordFault fault,
                      const Error& cause)>
      describe;
  // Asked between batches of records; true ends the walk with "cancelled".
  std::function<bool()> cancelled;
  // Told how many records have been walked, after each batch.
  std::function<void(size_t done)> progress;
  // Records are checked exactly as decoding checks them, but no text is made: `fn` gets an
  // empty text. For a pass that only needs to know that every record decodes.
  bool checkOnly = false;
  // Called on the decoding thread with the number (key order) and bytes of each record that
  // checked out, before `fn` is called for it: a way to read more from the records in the
  // same pass. Calls for different records may run at once.
  std::function<void(size_t record, std::span<const uint8_t> bytes)> inspect;
};

class Repository {
 public:
  Repository(Repository&&) = default;
  Repository& operator=(Repository&&) = default;
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  const Commit& GetCommit() const { return commit_; }
  const std::string& Did() const { return commit_.did; }
  const Cid& CommitCid() const { return commitCid_; }
  nlohmann::ordered_json CommitJson() const { return CommitToJson(commit_); }
  size_t RecordCount() const { return entries_.size(); }
  // Distinct blocks in the CAR.
  size_t BlockCount() const { return index_.BlockCount(); }

  using WalkFn = std::function<Result<void>(std::string_view path, const Cid& cid)>;
  // Calls `fn` for every MST entry in ascending key order; the first error it
  // returns stops the walk and is returned.
  Result<void> WalkMst(const WalkFn& fn) const;

  using RecordFn =
      std::function<Result<void>(std::string_view path, const Cid& cid, std::string_view json)>;
  // Like WalkMst, with each record decoded into its data-model JSON text. A
  // missing or undecodable record stops the walk (see RecordWalk::describe). This is the one
  // walk over the records: loading checks them with it, dumps and tests print them with it.
  Result<void> ForEachRecord(const RecordFn& fn, const RecordWalk& walk = {}) const;

  // The i-th record in key order (i < RecordCount()): its key and its CID's bytes.
  std::string_view KeyAt(size_t i) const { return KeyOf(entries_[i]); }
  std::span<const uint8_t> CidBytesAt(size_t i) const {
    return car_.subspan(entries_[i].cidOffset, entries_[i].cidLength);
  }

  // Gives the memory of the CAR bytes back (see ReleaseFn) when the repository was loaded
  // with a way to; the bytes stay readable. Walks over the whole repository call it now and
  // then, so that only what they are at stays resident.
  void ReleasePages() const {
    if (release_) release_(car_);
  }

  // The record's CID and DAG-CBOR bytes by repository path ("<collection>/<rkey>").
  Result<Cid> GetRecordCid(std::string_view path) const;
  Result<std::span<const uint8_t>> GetRecordBytes(std::string_view path) const;
  Result<std::span<const uint8_t>> GetRecordBytes(std::string_view collection,
                                                  std::string_view rkey) const;
  Result<nlohmann::json> GetRecord(std::string_view path) const;
  Result<std::string> GetRecordJson(std::string_view path) const;

  // The CAR bytes the repository was loaded from.
  std::span<const uint8_t> CarBytes() const { return car_; }
  const CarIndex& Blocks() const { return index_; }

  // Any block of the CAR by CID.
  std::optional<std::span<const uint8_t>> GetBlock(const Cid& cid) const {
    return index_.Find(cid);
  }

 private:
  friend Result<Repository> LoadRepositoryFromCar(std::shared_ptr<const void> owner,
                                                  std::span<const uint8_t> car,
                                                  ThreadPool* pool,
                                                  ReleaseFn release);

  struct Entry {
    uint64_t keyOffset;  // into keys_
    uint32_t keyLength;
    uint32_t cidLength;
    uint64_t cidOffset;  // into car_: the value link inside its MST node block
  };

  Repository(std::shared_ptr<const void> owner, std::span<const uint8_t> car, CarIndex index,
             ReleaseFn release)
      : owner_(std::move(owner)), car_(car), index_(std::move(index)),
        release_(std::move(release)) {}
  Result<void> LoadTree();
  std::string_view KeyOf(const Entry& e) const { return {keys_.data() + e.keyOffset, e.keyLength}; }
  Cid CidOf(const Entry& e) const;
  const Entry* FindEntry(std::string_view path) const;

  std::shared_ptr<const void> owner_;  // keeps car_ alive
  std::span<const uint8_t> car_;       // the index and the entries point into it
  CarIndex index_;
  ReleaseFn release_;
  Commit commit_;
  Cid commitCid_;
  std::string keys_;
  std::vector<Entry> entries_;
};

// Loads a repository: indexes and verifies every block (hashing on `pool`'s threads when
// given), decodes the commit named by the first root and walks the whole MST. `car` stays
// valid as long as `owner` lives; the repository keeps `owner`. With `release`, the load and
// the repository's later walks hand it the bytes they have finished with.
Result<Repository> LoadRepositoryFromCar(std::shared_ptr<const void> owner,
                                         std::span<const uint8_t> car,
                                         ThreadPool* pool = nullptr, ReleaseFn release = {});
// The same, keeping `car`.
Result<Repository> LoadRepositoryFromCar(std::vector<uint8_t> car);
// The same for bytes owned elsewhere (they are copied).
Result<Repository> LoadRepositoryFromCar(std::span<const uint8_t> car);

}  // namespace kelpo::atproto

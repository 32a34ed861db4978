// Comparing two revisions of a repository: both Merkle search trees are walked together in
// key order and every pair of subtrees with the same CID is skipped unread, so the work
// follows the size of the change rather than the size of the repository. The result lists
// the records created, updated and deleted, and keeps a copy of each changed record's
// blocks, so that both versions of a record can still be shown once the files are gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/block_source.h"
#include "atproto/repo/repo.h"
#include "core/error.h"

namespace kelpo {
class ThreadPool;
}

namespace kelpo::atproto {

enum class ChangeKind { Created, Updated, Deleted };

// "created", "updated", "deleted".
std::string_view ChangeKindName(ChangeKind kind);

struct RecordChange {
  ChangeKind kind = ChangeKind::Created;
  std::string path;           // "<collection>/<rkey>"
  std::optional<Cid> oldCid;  // updated and deleted records
  std::optional<Cid> newCid;  // created and updated records

  std::string_view Collection() const;
  std::string_view Rkey() const;
};

// One side of the comparison as it identifies itself.
struct RepoRevision {
  std::string did;
  std::string rev;  // empty for a version 2 commit
  // The moment the revision's TID encodes; absent when the rev is not a valid TID.
  std::optional<std::chrono::system_clock::time_point> time;
  Cid commit;
  Cid data;  // the tree's root
};

// The time a revision names, or nothing when `rev` is not a TID.
std::optional<std::chrono::system_clock::time_point> RevisionTime(std::string_view rev);

struct CollectionChanges {
  std::string nsid;
  size_t created = 0;
  size_t updated = 0;
  size_t deleted = 0;
};

struct RepoDiff {
  RepoRevision before;
  RepoRevision after;
  std::vector<RecordChange> changes;  // in ascending key order, so grouped by collection
  // Copies of the record blocks of the changed records (both versions), by CID. A record
  // whose block the file did not carry has none.
  std::unordered_map<Cid, std::vector<uint8_t>> recordBlocks;
  // How many tree nodes were read, both sides together.
  size_t nodesRead = 0;

  size_t Count(ChangeKind kind) const;
  // Per collection, in key order.
  std::vector<CollectionChanges> ByCollection() const;
  // A kept record in the data model's JSON form, as `dump --records` prints it. Errors:
  // "record block not kept: <cid>" or the decoder's.
  Result<std::string> RecordJson(const Cid& cid) const;

  // How a listed record fails the checks the record walk makes (Repository::ForEachRecord):
  // nothing when it is sound; a record whose block the file did not carry is kMissingBlock
  // with the cause "record block not found: <cid>".
  struct RecordProblem {
    RecordFault fault;
    Error cause;
  };
  std::optional<RecordProblem> CheckRecord(const Cid& cid) const;
};

// What the comparison reads of one repository: its commit and its blocks, which must outlive
// the side.
struct RepoSide {
  Commit commit;
  Cid commitCid;
  const BlockSource* blocks = nullptr;
};

// `repo`'s side; it must outlive the side.
RepoSide SideOf(const Repository& repo);

// Compares `before` with `after`. Both trees are checked as far as they are read, with the
// structural checks of the load (atproto/mst_cursor). Errors name the side: "old
// repository: <cause>" or "new repository: <cause>".
Result<RepoDiff> DiffRepositories(const RepoSide& before, const RepoSide& after);
Result<RepoDiff> DiffRepositories(const Repository& before, const Repository& after);

// A CAR file made ready for comparison: its blocks indexed (each hash checked) and its commit
// decoded, its tree not walked. The bytes must outlive it. Hashes are checked on `pool`'s
// threads when one is given.
class IndexedCar {
 public:
  static Result<IndexedCar> Build(std::span<const uint8_t> car, ThreadPool* pool = nullptr);
  // Its side; the IndexedCar must outlive it.
  RepoSide Side() const;

 private:
  IndexedCar(CarIndex index, Commit commit, Cid commitCid)
      : index_(std::move(index)), commit_(std::move(commit)), commitCid_(commitCid) {}
  CarIndex index_;
  Commit commit_;
  Cid commitCid_;
};

// Indexes two CAR files held in memory, decodes their commits and compares their trees
// without walking either in full.
Result<RepoDiff> DiffCars(std::span<const uint8_t> before, std::span<const uint8_t> after);

}  // namespace kelpo::atproto

// RepoSnapshot: one account's repository as it was at one moment, never changed once made.
// It holds the repository itself (the CAR bytes, mapped from the file, with their block index
// and the tree's keys), the collections with their record keys, what verifying it found and
// what changed since the last look. Records are rendered from the checked block bytes when
// asked for, never kept a second time.
//
// Snapshots are made by the factories below and handed around as
// std::shared_ptr<const RepoSnapshot>. A live commit makes a new snapshot from the one before
// (WithLiveCommit); the earlier one stays as it was for whoever still holds it, and the two
// share every part the commit did not touch (the repository, the unchanged chunks of the
// key lists, the live records).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/commit_verifier.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_verify.h"
#include "atproto/identity/syntax.h"
#include "core/chunked_vector.h"
#include "core/error.h"
#include "data/backlink_index.h"
#include "platform/terminal/events.h"

namespace kelpo {

class ThreadPool;
struct ChangesSinceLastLook;
struct DownloadedRepository;
struct FetchOptions;
struct LiveOverlay;
class LiveTreeNodes;
struct Pds;
struct Settings;

// A collection's record keys in key order. Snapshots derived from one another share them,
// so a live change copies only the part of the list it touches.
using RecordKeys = ChunkedVector<std::string>;

// Settings of one unpack; all optional.
struct UnpackOptions {
  ThreadPool* pool = nullptr;          // hashing and decoding on these threads
  std::function<bool()> cancelled;     // asked between steps; true ends it with "cancelled"
  std::function<void(size_t records)> progress;  // records checked so far
};

// Maps the repository file at `path` and loads it as unpack does (the header checked before
// anything else is read, then every block's hash and the tree), without decoding a record.
// Errors: "error opening local car: ...", "error loading repo from car: ...", "cancelled".
Result<std::shared_ptr<const atproto::Repository>> MapRepositoryFile(
    const std::string& path, const UnpackOptions& options = {});

// The walk over a repository's records that unpack checks them with, reporting a faulty one
// as a load does: "error parsing repo path (<key>): ...", "error getting record bytes
// (<path>): ...", "error unmarshalling cbor (<path>): ...".
atproto::RecordWalk CheckedRecordWalk(const UnpackOptions& options = {});

// The collections of a repository, each once in the order the tree's walk meets them, and
// each one's record keys in key order.
struct RecordIndex {
  std::vector<atproto::NSID> collections;
  std::unordered_map<std::string, RecordKeys> keys;  // NSID text -> keys
  // Who refers to what, found in the same walk.
  std::shared_ptr<const BacklinkIndex> backlinks;
};
// Checks every record of `repository` (CheckedRecordWalk: each decodes) and indexes them.
Result<RecordIndex> IndexRecords(const atproto::Repository& repository,
                                 const UnpackOptions& options = {});

class RepoSnapshot {
 public:
  using Ptr = std::shared_ptr<const RepoSnapshot>;

  // A repository file already on disk, such as an account export. Its identifier and DID
  // are the DID its commit names; the file is read, never written. It is verified with the
  // key of that DID's document, resolved through the directory `settings` name; without
  // `settings`, or when the network does not answer, the signature is not checked and the
  // rest still is. The verification (the DID document's lookup included) runs on a thread
  // of its own while the records are checked.
  // Errors: MapRepositoryFile's, a record's (CheckedRecordWalk), "error reading the
  // commit's did: ...".
  static Result<Ptr> FromFile(const std::string& path, const UnpackOptions& options = {},
                              const Settings* settings = nullptr);
  // A complete download (`download.tempPath`), before it replaces the account's file: it
  // loads exactly as a file does, must verify against `download.identity` (when given; a
  // failed check is "repository verification failed: <line>"), and is compared with the
  // earlier copy still at `download.localPath`. The snapshot names `download.localPath`
  // as its file and `download.atId` (or the identity's DID) as what it was loaded by.
  static Result<Ptr> FromDownload(const DownloadedRepository& download,
                                  const FetchOptions& options);
  // The snapshot a verified commit of the account leads to: its records created, updated
  // and deleted in the collections, key lists and live records, the commit as the newest,
  // the changes since the last look extended by it, the refresh time now. `recordJson`
  // holds each operation's record as `kelpo dump --records` prints it (empty for a
  // delete). This snapshot is left as it is. Errors: "commit of <did> applied to the
  // repository of <did>", "commit has <n> operations but <m> rendered records".
  // `treeNodes`, when given, holds the tree nodes the follow's commits wrote, which
  // RepositoryBlock finds by CID.
  Result<Ptr> WithLiveCommit(const atproto::VerifiedCommit& commit,
                             const std::vector<std::string>& recordJson,
                             std::shared_ptr<const LiveTreeNodes> treeNodes = nullptr) const;
  // The same snapshot under another identifier (a cache entry keeps the identifier it
  // was loaded by).
  Ptr LoadedAs(const atproto::AtIdentifier& id) const;

  // An empty snapshot: no repository, no collections.
  RepoSnapshot() = default;

  // The account's DID, and the identifier the snapshot was asked for by (as typed, case
  // kept; the DID for a file).
  const atproto::DID& AccountDid() const { return Did; }
  const atproto::AtIdentifier& LoadedBy() const { return AtId; }
  // The repository file the snapshot maps.
  const std::string& File() const { return localPath; }
  // When the snapshot was made (the cache's freshness counts from here).
  TimePoint RefreshedAt() const { return RefreshTime; }

  // The newest commit: the one a live follow applied last, else the repository's own.
  // Null without a repository.
  const atproto::Commit* SignedCommit() const;
  // Its revision ("" without a commit).
  std::string_view Rev() const;
  // Its CID, and the commit block in its data-model JSON form (did, version, data, prev,
  // rev, sig as $bytes), as the commit view shows it. Error: "no repository loaded".
  Result<atproto::Cid> CommitCid() const;
  Result<std::string> CommitBlockJson() const;
  // The commit as compact JSON in the member order dump prints it (did, version, prev,
  // data, sig, rev). Error: "no repository loaded", "error building commit meta json: ...".
  Result<std::string> CommitJson() const;
  // Whether a live follow applied commits on top of the repository.
  bool FollowedLive() const { return liveOverlay != nullptr; }
  // The block with this CID among the tree nodes a live follow's commits wrote, which the
  // repository file does not hold; nothing when there is none.
  std::optional<std::span<const uint8_t>> LiveTreeNode(const atproto::Cid& cid) const;

  // The collections, each once, in the order the tree's walk meets them.
  const std::vector<atproto::NSID>& Collections() const { return NSIDs; }
  std::vector<std::string> NSIDStringList() const;
  // The record keys of a collection, in key order; empty for a collection not held.
  const RecordKeys& GetRecordIdsFor(std::string_view nsid) const;
  const RecordKeys& GetRecordIdsFor(const atproto::NSID& nsid) const {
    return GetRecordIdsFor(std::string_view(nsid.String()));
  }

  // What verifying the repository found (every load sets it; absent for a snapshot made
  // by hand).
  const std::optional<atproto::RepoVerification>& Verification() const { return verification; }
  // What changed since the account's earlier file (compared when this download replaced
  // it) and the commits followed live since; absent for a file opened from disk.
  const std::shared_ptr<const ChangesSinceLastLook>& SinceLastLook() const {
    return sinceLastLook;
  }

  // Whether a repository is held (every factory's snapshot has one).
  bool HasRepository() const { return repository_ != nullptr; }
  // The loaded repository: commit, commit CID, blocks, the tree's entries as loaded. Only
  // with HasRepository.
  const atproto::Repository& Repository() const { return *repository_; }
  // The same, shared, for work on another thread.
  const std::shared_ptr<const atproto::Repository>& SharedRepository() const {
    return repository_;
  }
  size_t RecordCount() const { return repository_ ? repository_->RecordCount() : 0; }

  // One record by repository path ("<collection>/<rkey>"): exactly the text `kelpo dump
  // --records` prints for it (the data model's compact JSON form), and its CID. Errors:
  // "no repository loaded", "record not found: <path>", a decoding error.
  Result<std::string> RecordJson(std::string_view path) const;
  Result<atproto::Cid> RecordCid(std::string_view path) const;
  // The record's DAG-CBOR bytes as the repository holds them, when the repository's copy is
  // the current one (not for a record a live commit touched).
  std::optional<std::span<const uint8_t>> StoredRecordBytes(std::string_view path) const;
  // The records here that refer to the record at `path` (by its at:// URI or a link to its
  // CID), each once, in path order, each with where the reference stands (read from the
  // record again, which checks it); at most `limit`. And how many there are.
  std::vector<BacklinkIndex::Backlink> BacklinksTo(std::string_view path,
                                                   size_t limit = SIZE_MAX) const;
  size_t BacklinkCount(std::string_view path) const;
  // The index they are read from (null for a snapshot made by hand).
  const std::shared_ptr<const BacklinkIndex>& Backlinks() const { return backlinks_; }

  // Every record in path order, rendered one batch at a time.
  Result<void> ForEachRecordJson(const atproto::Repository::RecordFn& fn,
                                 ThreadPool* pool = nullptr) const;

 private:
  // The record form (pds.h) shows these parts under the names it gives them.
  friend struct Pds;

  RepoSnapshot(std::shared_ptr<const atproto::Repository> repository, RecordIndex index);

  atproto::AtIdentifier AtId;  // as parsed from the user's text, case kept
  atproto::DID Did;
  std::string localPath;               // the repository file
  std::vector<atproto::NSID> NSIDs;    // each collection once, in the order first met
  std::unordered_map<std::string, RecordKeys> nsidToRecordIds;  // NSID text -> keys
  TimePoint RefreshTime;                                 // when the snapshot was made
  std::shared_ptr<const ChangesSinceLastLook> sinceLastLook;
  std::optional<atproto::RepoVerification> verification;
  // Changes a live follow applied on top of the repository (live_overlay.h); the record
  // accessors answer from it first.
  std::shared_ptr<const LiveOverlay> liveOverlay;
  std::shared_ptr<const atproto::Repository> repository_;
  std::shared_ptr<const BacklinkIndex> backlinks_;
};

}  // namespace kelpo

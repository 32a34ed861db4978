// Pds: the snapshot of one account's repository taken from its personal data server. It holds
// the repository itself (the CAR bytes, mapped from the file, with their block index and the
// tree's keys) and the collections with their record keys; records are rendered from the
// checked block bytes when asked for, never kept a second time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_verify.h"
#include "atproto/identity/syntax.h"
#include "core/chunked_vector.h"
#include "core/error.h"
#include "platform/terminal/events.h"

namespace kelpo {

class ThreadPool;
struct ChangesSinceLastLook;
struct LiveOverlay;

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

struct Pds {
  atproto::AtIdentifier AtId;  // as parsed from the user's text, case kept
  atproto::DID Did;
  std::string localPath;               // the downloaded CAR file
  std::string Commit;                  // the repository commit as compact JSON
  std::vector<atproto::NSID> NSIDs;    // each collection once, in the order first met
  std::vector<std::string> RecordIds;  // never filled
  std::unordered_map<std::string, RecordKeys> nsidToRecordIds;  // NSID text -> keys
  TimePoint RefreshTime;                                 // when the snapshot was made
  // What changed since the account's earlier file, compared when this download replaced it;
  // absent for a repository not downloaded (a file opened from disk).
  std::shared_ptr<const ChangesSinceLastLook> sinceLastLook;
  // Changes a live follow applied on top of the repository (live_overlay.h); the record
  // accessors below answer from it first.
  std::shared_ptr<const LiveOverlay> liveOverlay;
  // What verifying the repository found; set by every load.
  std::optional<atproto::RepoVerification> verification;

  // Maps the file at localPath, loads and checks the repository (every block's hash, the
  // tree, every record decodes) and fills Commit, NSIDs and nsidToRecordIds.
  Result<void> unpack(const UnpackOptions& options = {});
  // Takes a repository loaded elsewhere (from the same bytes unpack would read) and fills
  // the rest from it as unpack does.
  Result<void> unpack(std::shared_ptr<const atproto::Repository> repository,
                      const UnpackOptions& options = {});

  std::vector<std::string> NSIDStringList() const;
  // The record keys of a collection, in the order met; empty for a collection not held.
  const RecordKeys& GetRecordIdsFor(std::string_view nsid) const;
  const RecordKeys& GetRecordIdsFor(const atproto::NSID& nsid) const {
    return GetRecordIdsFor(std::string_view(nsid.String()));
  }

  // Whether a repository is held (after a successful unpack).
  bool HasRepository() const { return repository_ != nullptr; }
  // The loaded repository: commit, commit CID, blocks, the tree's entries. Only after a
  // successful unpack (HasRepository).
  const atproto::Repository& Repository() const { return *repository_; }
  // The same, shared, for a snapshot derived from this one or work on another thread.
  const std::shared_ptr<const atproto::Repository>& SharedRepository() const {
    return repository_;
  }
  size_t RecordCount() const { return repository_ ? repository_->RecordCount() : 0; }

  // One record by repository path ("<collection>/<rkey>"): exactly the text `kelpo dump
  // --records` prints for it (the data model's compact JSON form), and its CID. Errors:
  // "no repository loaded", "record not found: <path>", a decoding error.
  Result<std::string> RecordJson(std::string_view path) const;
  Result<atproto::Cid> RecordCid(std::string_view path) const;
  // Every record in path order, rendered one batch at a time.
  Result<void> ForEachRecordJson(const atproto::Repository::RecordFn& fn,
                                 ThreadPool* pool = nullptr) const;

 private:
  std::shared_ptr<const atproto::Repository> repository_;
};

}  // namespace kelpo

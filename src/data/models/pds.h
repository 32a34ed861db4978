// Pds: a repository snapshot in the form of a plain record, its parts settable one by one
// under the names the snapshot's description gives them (AtId, Did, localPath, Commit,
// NSIDs, RecordIds, nsidToRecordIds, RefreshTime), with unpack filling it from localPath.
// It is a RepoSnapshot, so one made by hand can go wherever a snapshot goes (the cache, a
// screen). The program itself makes snapshots with RepoSnapshot's factories and never
// changes one; NewPdsFromDid (pds_fetch.h) gives its result in this form.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/models/repo_snapshot.h"

namespace kelpo {

struct Pds : RepoSnapshot {
  Pds() = default;
  // The record form of `snapshot`: the same parts, Commit filled from its commit.
  explicit Pds(const RepoSnapshot& snapshot);

  using RepoSnapshot::AtId;
  using RepoSnapshot::Did;
  using RepoSnapshot::localPath;
  std::string Commit;  // the repository commit as compact JSON (RepoSnapshot::CommitJson)
  using RepoSnapshot::NSIDs;
  std::vector<std::string> RecordIds;  // never filled
  using RepoSnapshot::nsidToRecordIds;
  using RepoSnapshot::RefreshTime;
  using RepoSnapshot::sinceLastLook;
  using RepoSnapshot::verification;

  // Maps the file at localPath, loads and checks the repository (every block's hash, the
  // tree, every record decodes) and fills Commit, NSIDs and nsidToRecordIds. Errors:
  // MapRepositoryFile's, a record's (CheckedRecordWalk), "error building commit meta
  // json: ...".
  Result<void> unpack(const UnpackOptions& options = {});
  // The same from a repository loaded elsewhere (from the bytes unpack would read).
  Result<void> unpack(std::shared_ptr<const atproto::Repository> repository,
                      const UnpackOptions& options = {});
};

}  // namespace kelpo

// What changed since the last look: the comparison made while a fresh download is about to
// replace the account's earlier file in the data directory, kept with the new snapshot.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/repo/repo_diff.h"
#include "platform/terminal/events.h"

namespace kelpo {

class ThreadPool;

// The record changes of one commit a live follow applied, linked to the commit before it,
// so that each new snapshot adds one link and shares the rest.
struct LiveCommitChanges {
  std::shared_ptr<const LiveCommitChanges> previous;  // null for the first commit followed
  atproto::RepoRevision before;  // the revision the first commit of the chain followed
  atproto::RepoRevision after;   // this commit's
  std::vector<atproto::RecordChange> changes;  // in the commit's order
  // The record blocks of the changed records at hand (new versions, and old ones the
  // repository held), by CID.
  std::unordered_map<atproto::Cid, std::vector<uint8_t>> recordBlocks;
};

struct ChangesSinceLastLook {
  enum class Outcome {
    NoEarlierCopy,  // the account had no file in the data directory
    Compared,       // `diff` holds the changes (none, when the two are the same)
    NotCompared,    // the earlier file could not be compared; `reason` says why
  };
  Outcome outcome = Outcome::NoEarlierCopy;
  std::shared_ptr<const atproto::RepoDiff> diff;
  std::string reason;
  // The commits a live follow applied since: the newest, linked to those before it.
  std::shared_ptr<const LiveCommitChanges> live;
};

// What the changes view shows: the comparison with the earlier copy (when there is one)
// followed by the commits applied live, as one comparison from the earlier revision to the
// newest: a record created and deleted again is no change, one deleted and created again is
// updated (or no change when it came back as it was). Null when there is nothing to show
// (no comparison and nothing live).
std::shared_ptr<const atproto::RepoDiff> ChangesToShow(const ChangesSinceLastLook& changes);

// Compares the earlier file at `earlierPath` (absent is fine) with the downloaded one at
// `downloadedPath`. Never fails: a comparison that cannot be made (an unreadable or broken
// earlier file, one of another account) says why and leaves the download alone.
ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const std::string& downloadedPath);
// The same against a download already loaded; the earlier file's hashes are checked on
// `pool`'s threads when one is given.
ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const atproto::Repository& downloaded,
                                            ThreadPool* pool = nullptr);

// The line said after the load:
//   "since rev 3lbc2xyz2222a (2 days ago): 12 created, 3 updated, 1 deleted"
//   "since rev 3lbc2xyz2222a (2 days ago): no change"
//   "no earlier copy to compare with"
//   "not compared with the earlier copy: <reason>"
// A revision that is not a TID goes without its age; a commit without one is named by its CID.
std::string SinceLine(const ChangesSinceLastLook& changes, TimePoint now);

}  // namespace kelpo

// The checks a commit event of a followed account passes before it is applied: the
// blocks it carries, its signature against the account's key, its place in the
// revision chain (`since` and `prevData` against the repository held), and the
// commit proof: its operations undone on the new tree, with only the event's blocks,
// give the previous root, and done on the previous tree they give the new root.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/repo/car.h"
#include "atproto/encoding/cid.h"
#include "atproto/identity/crypto.h"
#include "atproto/repo/mst_tree.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_event.h"

namespace kelpo::atproto {

// The repository revision a follower holds.
struct HeldRevision {
  std::string did;
  std::string rev;
  Cid data;  // its MST root
};

// An event's blocks, indexed; the index points into `car`.
struct EventBlocks {
  std::vector<uint8_t> car;
  CarIndex index;

  std::optional<std::span<const uint8_t>> Find(const Cid& cid) const { return index.Find(cid); }
};

struct VerifiedCommit {
  int64_t seq = 0;
  std::string time;
  Commit commit;
  Cid commitCid;
  std::vector<RepoOp> ops;
  std::shared_ptr<const EventBlocks> blocks;
  // The new tree's nodes as the forward check wrote them (empty without it).
  std::unordered_map<Cid, std::vector<uint8_t>> newNodes;
};

enum class CommitCheckOutcome {
  Verified,  // apply it
  Stale,     // a revision already held (a replay after reconnecting): skip it
  Gap,       // it does not follow the revision held: download the repository again
  Refused,   // it fails a check: download the repository again
};

struct CommitCheck {
  CommitCheckOutcome outcome = CommitCheckOutcome::Refused;
  std::string reason;  // for Gap and Refused
  std::optional<VerifiedCommit> commit;
};

// Checks `event` (of `held.did`) against the revision held. `previousTree` holds the held
// tree's nodes for the forward check; without it only the inverse proof is made.
CommitCheck CheckCommitEvent(CommitEvent event, const HeldRevision& held, const PublicKey& key,
                             const BlockSource* previousTree);
// The same with the held tree read through a lookup function (none when it is empty).
CommitCheck CheckCommitEvent(CommitEvent event, const HeldRevision& held, const PublicKey& key,
                             const MstBlockLookup& previousTree);

}  // namespace kelpo::atproto

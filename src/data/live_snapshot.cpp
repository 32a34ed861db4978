// Deriving the next snapshot from a verified commit.
#include "data/live_snapshot.h"

#include <algorithm>

#include "atproto/encoding/data_model_json.h"
#include "data/models/live_overlay.h"
#include "data/repo_changes.h"

namespace kelpo {

namespace {

atproto::RepoRevision RevisionOf(const atproto::Commit& commit, const atproto::Cid& commitCid) {
  return {commit.did, commit.rev, atproto::RevisionTime(commit.rev), commitCid, commit.data};
}

// The next link of the changes since the last look: the commit's record changes, each with
// the CID the snapshot shown held before it and the blocks at hand of both versions.
std::shared_ptr<const ChangesSinceLastLook> AddToChanges(const Pds& shown,
                                                         const atproto::VerifiedCommit& v) {
  auto link = std::make_shared<LiveCommitChanges>();
  const ChangesSinceLastLook* earlier = shown.sinceLastLook.get();
  link->previous = earlier ? earlier->live : nullptr;
  if (link->previous) {
    link->before = link->previous->before;
  } else if (shown.liveOverlay) {
    link->before = RevisionOf(shown.liveOverlay->commit, shown.liveOverlay->commitCid);
  } else if (shown.HasRepository()) {
    link->before = RevisionOf(shown.Repository().GetCommit(), shown.Repository().CommitCid());
  }
  link->after = RevisionOf(v.commit, v.commitCid);
  auto keep = [&](const atproto::Cid& cid, std::optional<std::span<const uint8_t>> block) {
    if (block) link->recordBlocks.try_emplace(cid, block->begin(), block->end());
  };
  for (const atproto::RepoOp& op : v.ops) {
    atproto::RecordChange change;
    change.path = op.path;
    if (op.action != atproto::RepoOpAction::Create) {
      auto held = shown.RecordCid(op.path);
      change.oldCid = held ? std::optional<atproto::Cid>(*held) : op.prev;
    }
    if (op.action != atproto::RepoOpAction::Delete) change.newCid = op.cid;
    change.kind = !change.oldCid ? atproto::ChangeKind::Created
                  : !change.newCid ? atproto::ChangeKind::Deleted
                                   : atproto::ChangeKind::Updated;
    if (change.newCid) keep(*change.newCid, v.blocks->Find(*change.newCid));
    if (change.oldCid && shown.HasRepository()) keep(*change.oldCid, shown.Repository().GetBlock(*change.oldCid));
    link->changes.push_back(std::move(change));
  }
  auto next = earlier ? std::make_shared<ChangesSinceLastLook>(*earlier) : std::make_shared<ChangesSinceLastLook>();
  next->live = std::move(link);
  return next;
}

}  // namespace

std::shared_ptr<Pds> ApplyFollowedCommit(const Pds& shown, const FollowedCommit& followed,
                                         std::string* summary) {
  const atproto::VerifiedCommit& v = followed.verified;
  auto next = std::make_shared<Pds>(shown);
  next->sinceLastLook = AddToChanges(shown, v);
  auto overlay = shown.liveOverlay ? std::make_shared<LiveOverlay>(*shown.liveOverlay)
                                   : std::make_shared<LiveOverlay>();
  std::string line = "rev " + v.commit.rev + ":";
  for (size_t i = 0; i < v.ops.size(); ++i) {
    const atproto::RepoOp& op = v.ops[i];
    const size_t slash = op.path.find('/');
    const std::string nsidText = op.path.substr(0, slash);
    const std::string rkey = slash == std::string::npos ? "" : op.path.substr(slash + 1);
    auto nsid = atproto::ParseNSID(nsidText);
    if (!nsid || rkey.empty()) continue;  // not a repository path: nothing to show it under
    auto& keys = next->nsidToRecordIds[nsidText];
    const size_t at = keys.LowerBound(rkey);
    const bool held = at < keys.size() && keys[at] == rkey;
    if (op.action == atproto::RepoOpAction::Delete) {
      if (held) keys.Erase(at);
      overlay->Put(op.path, nullptr);
    } else {
      if (!held) keys.Insert(at, rkey);
      overlay->Put(op.path, std::make_shared<const LiveOverlay::Record>(
                                   LiveOverlay::Record{*op.cid, followed.recordJson[i]}));
    }
    line += std::string(i == 0 ? " " : ", ") + std::string(atproto::RepoOpActionName(op.action)) + " " + op.path;
    // Collections appear and disappear with their first and last record.
    auto listed = std::find(next->NSIDs.begin(), next->NSIDs.end(), *nsid);
    if (keys.empty()) {
      next->nsidToRecordIds.erase(nsidText);
      if (listed != next->NSIDs.end()) next->NSIDs.erase(listed);
    } else if (listed == next->NSIDs.end()) {
      auto pos = std::lower_bound(next->NSIDs.begin(), next->NSIDs.end(), *nsid,
                                  [](const atproto::NSID& a, const atproto::NSID& b) {
                                    // The order a walk of the tree meets them in: by path.
                                    return a.String() + "/" < b.String() + "/";
                                  });
      next->NSIDs.insert(pos, *nsid);
    }
  }
  if (v.ops.empty()) line += " no record changed";
  overlay->commit = v.commit;
  overlay->commitCid = v.commitCid;
  auto block = v.blocks->Find(v.commitCid);
  auto blockJson = block ? atproto::DataModelToJson(*block) : Result<std::string>(Fail("missing"));
  overlay->commitBlockJson = blockJson ? *blockJson : atproto::CommitToJson(v.commit).dump();
  next->Commit = atproto::CommitToJson(v.commit).dump();
  next->liveOverlay = std::move(overlay);
  next->RefreshTime = Clock::now();
  if (summary) *summary = line;
  return next;
}

}  // namespace kelpo

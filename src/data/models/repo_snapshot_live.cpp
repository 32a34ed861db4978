// Deriving the next snapshot from a verified commit: a new snapshot sharing the earlier
// one's repository and every chunk of its key lists and live records the commit did not
// touch.
#include <algorithm>

#include "atproto/encoding/data_model_json.h"
#include "data/models/live_overlay.h"
#include "data/models/repo_snapshot.h"
#include "data/repo_changes.h"

namespace kelpo {

namespace {

atproto::RepoRevision RevisionOf(const atproto::Commit& commit, const atproto::Cid& commitCid) {
  return {commit.did, commit.rev, atproto::RevisionTime(commit.rev), commitCid, commit.data};
}

// The next link of the changes since the last look: the commit's record changes, each with
// the CID the earlier snapshot held before it and the blocks at hand of both versions.
std::shared_ptr<const ChangesSinceLastLook> AddToChanges(const RepoSnapshot& shown,
                                                         const atproto::VerifiedCommit& v) {
  auto link = std::make_shared<LiveCommitChanges>();
  const ChangesSinceLastLook* earlier = shown.SinceLastLook().get();
  // Links form a chain from the newest commit back to the first one followed. With a repository at
  // A and live commits B and C, the link for C has B's link as previous, before A and after C, so
  // before stays at the state the follow began from.
  link->previous = earlier ? earlier->live : nullptr;
  if (link->previous) {
    link->before = link->previous->before;
  } else if (const atproto::Commit* commit = shown.SignedCommit()) {
    // SignedCommit is non-null just when there is an overlay or a repository, the same two cases
    // in which CommitCid has a value, so the result can be dereferenced unchecked.
    link->before = RevisionOf(*commit, *shown.CommitCid());
  }
  link->after = RevisionOf(v.commit, v.commitCid);
  auto keep = [&](const atproto::Cid& cid, std::optional<std::span<const uint8_t>> block) {
    // The bytes are copied because the span points into memory the link does not own. A CID
    // already kept is left alone, as equal CIDs stand for equal bytes.
    if (block) link->recordBlocks.try_emplace(cid, block->begin(), block->end());
  };
  for (const atproto::RepoOp& op : v.ops) {
    atproto::RecordChange change;
    change.path = op.path;
    if (op.action != atproto::RepoOpAction::Create) {
      auto held = shown.RecordCid(op.path);
      // The CID this snapshot really held comes before the one the operation claims; op.prev is
      // used only when the lookup fails.
      change.oldCid = held ? std::optional<atproto::Cid>(*held) : op.prev;
    }
    if (op.action != atproto::RepoOpAction::Delete) change.newCid = op.cid;
    // The kind follows from the CIDs at hand and not from the action: an update with no known old
    // CID is recorded as Created.
    change.kind = !change.oldCid ? atproto::ChangeKind::Created
                  : !change.newCid ? atproto::ChangeKind::Deleted
                                   : atproto::ChangeKind::Updated;
    if (change.newCid && v.blocks) keep(*change.newCid, v.blocks->Find(*change.newCid));
    // Just the repository is asked for the old block. A version written by an earlier live commit
    // may not be there, but if its block came with that commit, that commit's link holds it.
    if (change.oldCid && shown.HasRepository()) keep(*change.oldCid, shown.Repository().GetBlock(*change.oldCid));
    link->changes.push_back(std::move(change));
  }
  // The earlier changes are shared with older snapshots, so a copy is extended. It keeps the
  // comparison with the earlier file and replaces only the live chain.
  auto next = earlier ? std::make_shared<ChangesSinceLastLook>(*earlier) : std::make_shared<ChangesSinceLastLook>();
  next->live = std::move(link);
  return next;
}

}  // namespace

std::optional<std::span<const uint8_t>> RepoSnapshot::LiveTreeNode(const atproto::Cid& cid) const {
  if (!liveOverlay || !liveOverlay->treeNodes) return std::nullopt;
  return liveOverlay->treeNodes->Find(cid);
}

Result<RepoSnapshot::Ptr> RepoSnapshot::WithLiveCommit(const atproto::VerifiedCommit& v,
                                                       const std::vector<std::string>& recordJson,
                                                       std::shared_ptr<const LiveTreeNodes> treeNodes) const {
  if (v.commit.did != Did.String()) {
    return Fail(ErrorKind::InvalidInput, "commit of " + v.commit.did + " applied to the repository of " + Did.String());
  }
  if (recordJson.size() != v.ops.size()) {
    return Fail(ErrorKind::InvalidInput, "commit has " + std::to_string(v.ops.size()) + " operations but " +
                std::to_string(recordJson.size()) + " rendered records");
  }
  // Checked for the whole commit before anything is derived, because the loop below dereferences
  // op.cid for each operation that is not a delete.
  for (size_t i = 0; i < v.ops.size(); ++i) {
    if (v.ops[i].action != atproto::RepoOpAction::Delete && !v.ops[i].cid) {
      return Fail(ErrorKind::InvalidInput, "commit operation on " + v.ops[i].path + " has no record CID");
    }
  }
  auto next = std::make_shared<RepoSnapshot>(*this);
  // Has to be given this snapshot and not next, since the old CIDs and the previous commit are
  // read from it.
  next->sinceLastLook = AddToChanges(*this, v);
  // The overlay accumulates: entries from earlier live commits are copied, so paths this commit
  // does not touch keep their newest version.
  auto overlay = liveOverlay ? std::make_shared<LiveOverlay>(*liveOverlay) : std::make_shared<LiveOverlay>();
  for (size_t i = 0; i < v.ops.size(); ++i) {
    const atproto::RepoOp& op = v.ops[i];
    // "app.bsky.feed.post/abc" splits into "app.bsky.feed.post" and "abc". Without a slash the
    // whole text becomes the collection and the key is empty, which skips the operation below.
    const size_t slash = op.path.find('/');
    const std::string nsidText = op.path.substr(0, slash);
    const std::string rkey = slash == std::string::npos ? "" : op.path.substr(slash + 1);
    auto nsid = atproto::ParseNSID(nsidText);
    if (!nsid || rkey.empty()) continue;  // not a repository path: nothing to show it under
    // Creates an empty list for a new collection. If a delete leaves it empty, the entry is erased
    // further down, after which keys must not be used.
    RecordKeys& keys = next->nsidToRecordIds[nsidText];
    // The place where rkey is or belongs: with keys a and c, b gives 1 and is inserted between
    // them. Checking held keeps an update from listing a key twice and a delete from erasing its
    // neighbour.
    const size_t at = keys.LowerBound(rkey);
    const bool held = at < keys.size() && keys[at] == rkey;
    if (op.action == atproto::RepoOpAction::Delete) {
      if (held) keys.Erase(at);
      // The null record is put even when the key was not listed; it is what makes RecordJson and
      // RecordCid answer "record not found" instead of asking the repository.
      overlay->Put(op.path, nullptr);
    } else {
      if (!held) keys.Insert(at, rkey);
      overlay->Put(op.path, std::make_shared<const LiveOverlay::Record>(
                                LiveOverlay::Record{*op.cid, recordJson[i]}));
    }
    // Collections appear and disappear with their first and last record.
    std::vector<atproto::NSID>& collections = next->NSIDs;
    auto listed = std::find(collections.begin(), collections.end(), *nsid);
    if (keys.empty()) {
      next->nsidToRecordIds.erase(nsidText);
      if (listed != collections.end()) collections.erase(listed);
    } else if (listed == collections.end()) {
      // The added slash matters when one name begins another: '.' sorts before '/', so "a.b.c/"
      // comes before "a.b/", although "a.b" alone sorts before "a.b.c". The search relies on the
      // list already being in this order.
      auto pos = std::lower_bound(collections.begin(), collections.end(), *nsid,
                                  [](const atproto::NSID& a, const atproto::NSID& b) {
                                    // The order a walk of the tree meets them in: by path.
                                    return a.String() + "/" < b.String() + "/";
                                  });
      collections.insert(pos, *nsid);
    }
  }
  // The references of the records the commit wrote replace those they held.
  if (backlinks_ && repository_) {
    std::vector<std::pair<std::string, std::vector<BacklinkIndex::TargetKey>>> written;
    for (size_t i = 0; i < v.ops.size(); ++i) {
      const bool deleted = v.ops[i].action == atproto::RepoOpAction::Delete;
      // A deleted record is passed with no targets, so the references it held are dropped from the
      // new index.
      written.emplace_back(v.ops[i].path, deleted ? std::vector<BacklinkIndex::TargetKey>{}
                                                  : BacklinkIndex::ScanJsonKeys(recordJson[i]));
    }
    next->backlinks_ = backlinks_->WithRecords(*repository_, written);
  }
  overlay->commit = v.commit;
  overlay->commitCid = v.commitCid;
  auto block = v.blocks ? v.blocks->Find(v.commitCid) : std::nullopt;
  auto blockJson = block ? atproto::DataModelToJson(*block) : Result<std::string>(Fail("missing"));
  // If the commit block did not come along or does not decode, the text is built from the parsed
  // commit, so the "missing" error is never returned.
  overlay->commitBlockJson = blockJson ? *blockJson : atproto::CommitToJson(v.commit).dump();
  // Without new nodes the copied overlay keeps those it had from earlier commits.
  if (treeNodes) overlay->treeNodes = std::move(treeNodes);
  next->liveOverlay = std::move(overlay);
  next->RefreshTime = Clock::now();
  return next;
}

}  // namespace kelpo

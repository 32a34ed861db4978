// Deriving the next snapshot from a verified commit.
#include "data/live_snapshot.h"

#include <algorithm>

#include "atproto/data_model_json.h"
#include "data/models/live_overlay.h"

namespace kelpo {

std::shared_ptr<Pds> ApplyFollowedCommit(const Pds& shown, const FollowedCommit& followed,
                                         std::string* summary) {
  const atproto::VerifiedCommit& v = followed.verified;
  auto next = std::make_shared<Pds>(shown);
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
    auto at = std::lower_bound(keys.begin(), keys.end(), rkey);
    const bool held = at != keys.end() && *at == rkey;
    if (op.action == atproto::RepoOpAction::Delete) {
      if (held) keys.erase(at);
      overlay->records[op.path] = std::nullopt;
    } else {
      if (!held) keys.insert(at, rkey);
      overlay->records[op.path] = LiveOverlay::Record{*op.cid, followed.recordJson[i]};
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

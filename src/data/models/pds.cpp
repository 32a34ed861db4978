// Pds accessors and on-demand record rendering.
#include "data/models/pds.h"

#include <algorithm>

#include "data/models/live_overlay.h"

namespace kelpo {

// Answers for a snapshot's records from the live overlay first, and from the loaded repository for
// paths the overlay does not know. RecordJson and RecordCid share that lookup; ForEachRecordJson
// walks the repository directly, or with an overlay goes through the key lists and those two
// accessors. All three fail without a repository, even if an overlay is present.
std::vector<std::string> Pds::NSIDStringList() const {
  std::vector<std::string> out;
  out.reserve(NSIDs.size());
  for (const auto& n : NSIDs) out.push_back(n.String());
  return out;
}

const RecordKeys& Pds::GetRecordIdsFor(std::string_view nsid) const {
  // Static, because the caller gets a reference that must outlive this call.
  static const RecordKeys empty;
  auto it = nsidToRecordIds.find(std::string(nsid));
  return it == nsidToRecordIds.end() ? empty : it->second;
}

Result<std::string> Pds::RecordJson(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  if (const auto* live = liveOverlay ? liveOverlay->Find(path) : nullptr) {
    // A null record means deleted: the answer ends here, as the repository may still hold the old
    // version.
    if (!live->record) return Fail("record not found: " + std::string(path));
    return live->record->json;
  }
  return repository_->GetRecordJson(path);
}

Result<atproto::Cid> Pds::RecordCid(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  if (const auto* live = liveOverlay ? liveOverlay->Find(path) : nullptr) {
    if (!live->record) return Fail("record not found: " + std::string(path));
    return live->record->cid;
  }
  return repository_->GetRecordCid(path);
}

Result<void> Pds::ForEachRecordJson(const atproto::Repository::RecordFn& fn,
                                    ThreadPool* pool) const {
  if (!repository_) return Fail("no repository loaded");
  if (liveOverlay) {
    // Path order over the collections and keys as they are now.
    std::vector<std::string> nsids = NSIDStringList();
    std::sort(nsids.begin(), nsids.end());
    for (const auto& nsid : nsids) {
      for (const auto& rkey : GetRecordIdsFor(std::string_view(nsid))) {
        const std::string path = nsid + "/" + rkey;
        auto cid = RecordCid(path);
        if (!cid) return std::unexpected(cid.error());
        auto json = RecordJson(path);
        if (!json) return Wrap(path, json.error());
        // The first error from the callback ends the walk and is returned as it is.
        if (auto ok = fn(path, *cid, *json); !ok) return ok;
      }
    }
    return {};
  }
  atproto::RecordWalk walk;
  // The pool serves only this walk; with an overlay, records are fetched one by one on the calling
  // thread.
  walk.pool = pool;
  return repository_->ForEachRecord(fn, walk);
}

}  // namespace kelpo

// RepoSnapshot accessors, on-demand record rendering and the commit in its shown forms.
#include "data/models/repo_snapshot.h"

#include <algorithm>

#include "atproto/encoding/data_model_json.h"
#include "data/models/live_overlay.h"

namespace kelpo {

// Fills in only what the repository and its index supply. AtId, Did, localPath, RefreshTime and
// verification keep their default values here, so whoever constructs a snapshot this way has to
// set them; BacklinksTo, for one, builds its URIs from Did.
RepoSnapshot::RepoSnapshot(std::shared_ptr<const atproto::Repository> repository, RecordIndex index)
    : NSIDs(std::move(index.collections)),
      nsidToRecordIds(std::move(index.keys)),
      repository_(std::move(repository)),
      backlinks_(std::move(index.backlinks)) {}

RepoSnapshot::Ptr RepoSnapshot::LoadedAs(const atproto::AtIdentifier& id) const {
  // The repository, overlay and backlink index are shared pointers, so the copy does not duplicate
  // them. RefreshTime comes along unchanged: a snapshot under a new identifier counts as no
  // fresher than the one it came from.
  auto copy = std::make_shared<RepoSnapshot>(*this);
  copy->AtId = id;
  return copy;
}

// The pointer leads into the overlay or the repository, so it may be used only while a snapshot
// sharing that part is alive. The same holds for the view Rev returns.
const atproto::Commit* RepoSnapshot::SignedCommit() const {
  if (liveOverlay) return &liveOverlay->commit;
  return repository_ ? &repository_->GetCommit() : nullptr;
}

std::string_view RepoSnapshot::Rev() const {
  const atproto::Commit* commit = SignedCommit();
  return commit ? std::string_view(commit->rev) : std::string_view();
}

Result<atproto::Cid> RepoSnapshot::CommitCid() const {
  if (liveOverlay) return liveOverlay->commitCid;
  if (!repository_) return Fail("no repository loaded");
  return repository_->CommitCid();
}

Result<std::string> RepoSnapshot::CommitBlockJson() const {
  // A live commit's block is not in the mapped file, so WithLiveCommit stores its text in the
  // overlay. The repository's own commit is decoded again on each call.
  if (liveOverlay) return liveOverlay->commitBlockJson;
  if (!repository_) return Fail("no repository loaded");
  auto block = repository_->GetBlock(repository_->CommitCid());
  if (!block) return Fail("commit block not found: " + repository_->CommitCid().String());
  auto json = atproto::DataModelToJson(*block);
  if (!json) return Wrap("error decoding the commit block", json.error());
  return json;
}

Result<std::string> RepoSnapshot::CommitJson() const {
  const atproto::Commit* commit = SignedCommit();
  if (!commit) return Fail("no repository loaded");
  // An exception thrown while building or dumping the JSON becomes an ordinary error, so callers
  // have just the Result to check.
  try {
    return atproto::CommitToJson(*commit).dump();
  } catch (const std::exception& e) {
    return Fail(std::string("error building commit meta json: ") + e.what());
  }
}

std::vector<std::string> RepoSnapshot::NSIDStringList() const {
  std::vector<std::string> out;
  out.reserve(NSIDs.size());
  for (const auto& n : NSIDs) out.push_back(n.String());
  return out;
}

const RecordKeys& RepoSnapshot::GetRecordIdsFor(std::string_view nsid) const {
  // The function returns a reference, so a collection that is not held needs a list that outlives
  // the call.
  static const RecordKeys empty;
  auto it = nsidToRecordIds.find(std::string(nsid));
  return it == nsidToRecordIds.end() ? empty : it->second;
}

Result<std::string> RepoSnapshot::RecordJson(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  // The overlay has three answers. No entry means the commits left the path alone and the
  // repository decides; an entry with a record replaces the stored one; an entry with a null
  // record marks a delete. That last case must end here, because the mapped file can still hold
  // the deleted record.
  if (const auto* live = liveOverlay ? liveOverlay->Find(path) : nullptr) {
    if (!live->record) return Fail(ErrorKind::NotFound, "record not found: " + std::string(path));
    return live->record->json;
  }
  return repository_->GetRecordJson(path);
}

Result<atproto::Cid> RepoSnapshot::RecordCid(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  // Keeps the same order of lookup as RecordJson, since ForEachRecordJson pairs the two results
  // for one path.
  if (const auto* live = liveOverlay ? liveOverlay->Find(path) : nullptr) {
    if (!live->record) return Fail(ErrorKind::NotFound, "record not found: " + std::string(path));
    return live->record->cid;
  }
  return repository_->GetRecordCid(path);
}

std::optional<std::span<const uint8_t>> RepoSnapshot::StoredRecordBytes(std::string_view path) const {
  if (!repository_) return std::nullopt;
  if (liveOverlay && liveOverlay->Find(path)) return std::nullopt;
  auto bytes = repository_->GetRecordBytes(path);
  if (!bytes) return std::nullopt;
  return *bytes;
}

Result<void> RepoSnapshot::ForEachRecordJson(const atproto::Repository::RecordFn& fn,
                                             ThreadPool* pool) const {
  if (!repository_) return Fail("no repository loaded");
  // The repository's own walk would still give deleted records and old versions, so with an
  // overlay the records are taken from the key lists one by one. This branch does not use the
  // pool, and the first error, including one from fn, ends it.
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
        if (auto ok = fn(path, *cid, *json); !ok) return ok;
      }
    }
    return {};
  }
  atproto::RecordWalk walk;
  walk.pool = pool;
  return repository_->ForEachRecord(fn, walk);
}

std::vector<BacklinkIndex::Backlink> RepoSnapshot::BacklinksTo(std::string_view path,
                                                              size_t limit) const {
  if (!backlinks_ || !repository_) return {};
  const std::string uri = "at://" + Did.String() + "/" + std::string(path);
  // A failed lookup is no error here: references to a deleted record can remain, and they are then
  // sought by URI alone, with an empty CID.
  auto cid = RecordCid(path);
  const std::string cidText = cid ? cid->String() : std::string();
  std::vector<BacklinkIndex::Backlink> out;
  for (const std::string& referring :
       backlinks_->RecordsReferringTo(*repository_, uri, cid ? cid->Bytes() : std::span<const uint8_t>())) {
    // The limit counts confirmed backlinks, so a candidate whose reread shows no matching
    // reference does not use up a place.
    if (out.size() >= limit) break;
    // The record read again: where the reference stands, and that it names this record.
    std::vector<FoundReference> refs;
    if (auto bytes = StoredRecordBytes(referring)) {
      refs = ScanRecordReferences(*bytes);
    } else if (auto json = RecordJson(referring)) {
      refs = ScanRecordJsonReferences(*json);
    }
    for (const FoundReference& ref : refs) {
      // An empty cidText must not match an empty target. The first match ends the scan, so a reply
      // naming this record as both root and parent gives one entry, with the path found first.
      if (ref.target == uri || (!cidText.empty() && ref.target == cidText)) {
        out.push_back({referring, ref.path});
        break;
      }
    }
  }
  return out;
}

size_t RepoSnapshot::BacklinkCount(std::string_view path) const {
  if (!backlinks_ || !repository_) return 0;
  auto cid = RecordCid(path);
  // This is the index's own number; the referring records are not read again here as BacklinksTo
  // does.
  return backlinks_->CountReferencesTo(*repository_, "at://" + Did.String() + "/" + std::string(path),
                                       cid ? cid->Bytes() : std::span<const uint8_t>());
}

}  // namespace kelpo

// The explorer's list models.
#include "app/explorer_models.h"

#include "atproto/identity/syntax.h"
#include "core/time_text.h"
#include "data/record_access.h"

namespace kelpo {

// Up to ten characters come back whole, because the shortened form is itself ten long (".." and
// eight). Eleven characters become ten, so the result is never longer than the input.
std::string ShortCid(std::string_view cid) {
  if (cid.size() <= 10) return std::string(cid);
  return ".." + std::string(cid.substr(cid.size() - 8));
}

// keys_ points into the snapshot, which pds_ keeps alive. It is initialized from the members, not
// the moved-from parameters, so it must stay declared after pds_ and nsid_.
CollectionKeys::CollectionKeys(RepoSnapshot::Ptr pds, std::string nsid)
    : pds_(std::move(pds)), nsid_(std::move(nsid)), keys_(&pds_->GetRecordIdsFor(nsid_)) {}

std::string CollectionKeys::Detail(int64_t i) const {
  auto cid = RecordCidOf(*pds_, PathOf(i));
  return cid ? ShortCid(cid->String()) : std::string();
}

std::string CollectionKeys::Note(int64_t i) const {
  auto tid = atproto::ParseTID(Item(i));
  return tid ? LocalTimeToMinute(tid->Time()) : std::string();
}

// Gives "image/png 2048", or the type alone when the size is unknown.
std::string BlobList::Detail(int64_t i) const {
  const BlobEntry& b = At(i);
  return b.size ? b.mimeType + " " + std::to_string(*b.size) : b.mimeType;
}

std::string BlobList::Note(int64_t i) const { return saved_.Saved(At(i).cid) ? "saved" : std::string(); }

}  // namespace kelpo

// Pds accessors and on-demand record rendering.
#include "data/models/pds.h"

namespace kelpo {

std::vector<std::string> Pds::NSIDStringList() const {
  std::vector<std::string> out;
  out.reserve(NSIDs.size());
  for (const auto& n : NSIDs) out.push_back(n.String());
  return out;
}

const std::vector<std::string>& Pds::GetRecordIdsFor(std::string_view nsid) const {
  static const std::vector<std::string> empty;
  auto it = nsidToRecordIds.find(std::string(nsid));
  return it == nsidToRecordIds.end() ? empty : it->second;
}

Result<std::string> Pds::RecordJson(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  return repository_->GetRecordJson(path);
}

Result<atproto::Cid> Pds::RecordCid(std::string_view path) const {
  if (!repository_) return Fail("no repository loaded");
  return repository_->GetRecordCid(path);
}

Result<void> Pds::ForEachRecordJson(const atproto::Repository::RecordFn& fn,
                                    ThreadPool* pool) const {
  if (!repository_) return Fail("no repository loaded");
  atproto::RecordWalk walk;
  walk.pool = pool;
  return repository_->ForEachRecord(fn, walk);
}

}  // namespace kelpo

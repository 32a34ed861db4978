// Record access over the snapshot's repository.
#include "data/record_access.h"

#include "atproto/encoding/data_model_json.h"
#include "data/models/live_overlay.h"

namespace kelpo {

Result<std::string> RecordJsonOf(const Pds& pds, std::string_view path) {
  return pds.RecordJson(path);
}

Result<atproto::Cid> RecordCidOf(const Pds& pds, std::string_view path) {
  return pds.RecordCid(path);
}

Result<std::string> CommitJsonOf(const Pds& pds) {
  if (!pds.HasRepository()) return Fail("no repository loaded");
  if (pds.liveOverlay) return pds.liveOverlay->commitBlockJson;
  const atproto::Repository& repo = pds.Repository();
  auto block = repo.GetBlock(repo.CommitCid());
  if (!block) return Fail("commit block not found: " + repo.CommitCid().String());
  auto json = atproto::DataModelToJson(*block);
  if (!json) return Wrap("error decoding the commit block", json.error());
  return json;
}

Result<atproto::Cid> CommitCidOf(const Pds& pds) {
  if (!pds.HasRepository()) return Fail("no repository loaded");
  if (pds.liveOverlay) return pds.liveOverlay->commitCid;
  return pds.Repository().CommitCid();
}

}  // namespace kelpo

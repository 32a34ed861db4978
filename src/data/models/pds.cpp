// The record form of a snapshot.
#include "data/models/pds.h"

namespace kelpo {

Pds::Pds(const RepoSnapshot& snapshot) : RepoSnapshot(snapshot) {
  // When the snapshot yields no commit JSON, Commit stays empty and the other parts are still
  // copied.
  if (auto json = CommitJson()) Commit = std::move(*json);
}

Result<void> Pds::unpack(const UnpackOptions& options) {
  auto repository = MapRepositoryFile(localPath, options);
  if (!repository) return std::unexpected(repository.error());
  return unpack(std::move(*repository), options);
}

Result<void> Pds::unpack(std::shared_ptr<const atproto::Repository> repository,
                         const UnpackOptions& options) {
  if (!repository) return Fail("error loading repo from car: no repository");
  try {
    Commit = repository->CommitJson().dump();
  } catch (const std::exception& e) {
    return Fail(std::string("error building commit meta json: ") + e.what());
  }
  auto index = IndexRecords(*repository, options);
  if (!index) return std::unexpected(index.error());
  // Reached only once indexing worked, so an error there leaves the earlier collections, keys,
  // backlinks and repository in place. The repository is moved last, after the commit and the
  // index have been read from it.
  NSIDs = std::move(index->collections);
  nsidToRecordIds = std::move(index->keys);
  backlinks_ = std::move(index->backlinks);
  repository_ = std::move(repository);
  return {};
}

}  // namespace kelpo

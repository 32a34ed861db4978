// A repository file mapped, checked (hashes, tree, every record) and indexed by collection.
// Records are walked with the repository's own record walk, the same one the tests and the
// fuzz targets run.
#include "core/mapped_file.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

namespace {

std::string RecordContext(std::string_view what, const atproto::RepoPath& p) {
  return std::string(what) + " (" + p.collection.String() + "/" + p.rkey.String() + ")";
}

Error PathError(std::string_view key, const Error& cause) {
  return Wrap("error parsing repo path (" + std::string(key) + ")", cause).error();
}

}  // namespace

Result<std::shared_ptr<const atproto::Repository>> MapRepositoryFile(
    const std::string& path, const UnpackOptions& options) {
  auto mapped = MapFile(path);
  if (!mapped) return Wrap("error opening local car", mapped.error());
  const std::span<const uint8_t> bytes = (*mapped)->Bytes();
  // The header is checked before anything else of the file is read.
  if (auto header = atproto::CarIndex::ReadHeader(bytes); !header) {
    return Wrap("error loading repo from car", header.error());
  }
  if (options.cancelled && options.cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
  (*mapped)->WillRead();
  auto repo = atproto::LoadRepositoryFromCar(
      *mapped, bytes, options.pool, (*mapped)->Releaser());
  if (!repo) return Wrap("error loading repo from car", repo.error());
  return std::make_shared<const atproto::Repository>(std::move(*repo));
}

atproto::RecordWalk CheckedRecordWalk(const UnpackOptions& options) {
  atproto::RecordWalk walk;
  walk.pool = options.pool;
  walk.cancelled = options.cancelled;
  walk.progress = options.progress;
  walk.describe = [](std::string_view key, const atproto::Cid&, atproto::RecordFault fault,
                     const Error& cause) {
    // A key that is no repository path is reported as such first, as a record-by-record
    // pass would.
    auto path = atproto::ParseRepoPath(key);
    if (!path) return PathError(key, path.error());
    const char* what = fault == atproto::RecordFault::kMissingBlock
                           ? "error getting record bytes"
                           : "error unmarshalling cbor";
    return Wrap(RecordContext(what, *path), cause).error();
  };
  return walk;
}

Result<RecordIndex> IndexRecords(const atproto::Repository& repository,
                                 const UnpackOptions& options) {
  if (options.cancelled && options.cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
  RecordIndex index;
  atproto::RecordWalk walk = CheckedRecordWalk(options);
  walk.checkOnly = true;  // the text is made again when a record is shown
  // The references of each record are read on the decoding threads, from the bytes just
  // checked.
  BacklinkIndex::Builder backlinks(repository.RecordCount());
  walk.inspect = [&backlinks](size_t record, std::span<const uint8_t> bytes) {
    backlinks.Scan(static_cast<uint32_t>(record), bytes);
  };
  // Gathered in plain lists, then put in their shared form once.
  std::unordered_map<std::string, std::vector<std::string>> gathered;
  std::vector<std::string>* keys = nullptr;
  auto walked = repository.ForEachRecord(
      [&](std::string_view key, const atproto::Cid&, std::string_view) -> Result<void> {
        auto path = atproto::ParseRepoPath(key);
        if (!path) return std::unexpected(PathError(key, path.error()));
        const std::string& nsid = path->collection.String();
        // Keys come in order, so a collection's records follow one another.
        if (index.collections.empty() || index.collections.back().String() != nsid) {
          bool known = false;
          for (const auto& n : index.collections) known = known || n.String() == nsid;
          if (!known) index.collections.push_back(path->collection);
          keys = &gathered[nsid];
        }
        keys->push_back(path->rkey.String());
        return {};
      },
      walk);
  if (!walked) return std::unexpected(walked.error());
  index.backlinks = backlinks.Finish();
  for (auto& [nsid, list] : gathered) index.keys.emplace(nsid, RecordKeys(std::move(list)));
  return index;
}

}  // namespace kelpo

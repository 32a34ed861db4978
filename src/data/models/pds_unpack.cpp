// Pds::unpack: the downloaded CAR file read back, its tree walked and every record decoded.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "atproto/data_model_json.h"
#include "atproto/repo.h"
#include "data/models/pds.h"

namespace kelpo {

namespace {

// Fills a Pds from the CAR file at localPath: the whole file is read into memory, loaded as a
// repository, and its tree walked. Each record's JSON text goes into Records under its full key,
// while NSIDs and nsidToRecordIds group the record keys by collection. These members grow during
// the walk, so a record that fails leaves the earlier ones in place beside the returned error.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // tellg gives -1 on failure; cast to size_t for the vector below, that would become an enormous
  // length.
  if (size < 0) return Fail("read " + path + ": cannot determine the file size");
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    return Fail("read " + path + ": " + std::strerror(errno));
  }
  return bytes;
}

std::string RecordContext(std::string_view what, const atproto::RepoPath& p) {
  return std::string(what) + " (" + p.collection.String() + "/" + p.rkey.String() + ")";
}

}  // namespace

Result<void> Pds::unpack() {
  auto bytes = ReadWholeFile(localPath);
  if (!bytes) return Wrap("error opening local car", bytes.error());

  auto repo = atproto::LoadRepositoryFromCar(std::move(*bytes));
  if (!repo) return Wrap("error loading repo from car", repo.error());

  try {
    Commit = repo->CommitJson().dump();
  } catch (const std::exception& e) {
    return Fail(std::string("error building commit meta json: ") + e.what());
  }

  Records.reserve(repo->RecordCount());
  std::string json;
  return repo->WalkMst([&](std::string_view key, const atproto::Cid& cid) -> Result<void> {
    auto path = atproto::ParseRepoPath(key);
    if (!path) return Wrap("error parsing repo path (" + std::string(key) + ")", path.error());

    auto block = repo->GetBlock(cid);
    if (!block) {
      return Wrap(RecordContext("error getting record bytes", *path),
                  Error{"record block not found: " + cid.String()});
    }

    // The buffer is shared by all records and AppendRecordJson adds to its end, so without this a
    // record's text would begin with the previous one's.
    json.clear();
    if (auto r = atproto::AppendRecordJson(json, *block); !r) {
      return Wrap(RecordContext("error unmarshalling cbor", *path), r.error());
    }
    Records.insert_or_assign(std::string(key), json);

    const std::string& nsid = path->collection.String();
    // Keys come in order, so a collection's records follow one another.
    bool known = !NSIDs.empty() && NSIDs.back().String() == nsid;
    // Runs to the end only when the collection is new. With keys a.b.c/1, a.b.c/2, d.e.f/1, the
    // second matches back() and the third finds no match, leaving two entries in NSIDs.
    for (const auto& n : NSIDs) {
      if (known) break;
      if (n.String() == nsid) {
        known = true;
        break;
      }
    }
    if (!known) NSIDs.push_back(path->collection);
    nsidToRecordIds[nsid].push_back(path->rkey.String());
    return {};
  });
}

}  // namespace kelpo

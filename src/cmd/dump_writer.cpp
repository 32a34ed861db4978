// Writing dump's JSON document and JSON lines piece by piece.
#include "cmd/dump_writer.h"

#include <string>

#include "atproto/data_model_json.h"

namespace kelpo::cmd {

namespace {

std::string RecordContext(std::string_view what, std::string_view path) {
  return std::string(what) + " (" + std::string(path) + ")";
}

// Appends the record's JSON text to `out`; the record's block was checked against its CID
// when the CAR was indexed.
Result<void> AppendRecord(std::string& out, const atproto::Repository& repo,
                          std::string_view path, const atproto::Cid& cid) {
  auto block = repo.GetBlock(cid);
  if (!block) {
    return Wrap(RecordContext("error getting record bytes", path),
                Error{"record block not found: " + cid.String()});
  }
  if (auto r = atproto::AppendRecordJson(out, *block); !r) {
    return Wrap(RecordContext("error unmarshalling cbor", path), r.error());
  }
  return Ok();
}

Result<void> WriteCommitBlock(const atproto::Repository& repo, std::string& piece) {
  auto block = repo.GetBlock(repo.CommitCid());
  if (!block) return Fail("commit block not found: " + repo.CommitCid().String());
  auto value = atproto::DataModelToJson(*block);
  if (!value) return Wrap("error decoding the commit block", value.error());
  piece += ",\"commitBlock\":{\"cid\":\"";
  repo.CommitCid().AppendString(piece);
  piece += "\",\"value\":";
  piece += *value;
  piece += '}';
  return Ok();
}

// A separator between members or elements: nothing before the first.
struct Comma {
  bool first = true;
  void Put(std::string& piece) {
    if (!first) piece += ',';
    first = false;
  }
};

}  // namespace

Result<void> WriteDocument(const Pds& pds, const atproto::Repository& repo,
                           const DumpSelection& selection, bool records, JsonSink& out) {
  std::string piece = "{\"did\":";
  atproto::AppendJsonString(piece, pds.Did.String());
  piece += ",\"commit\":";
  piece += pds.Commit;
  if (auto r = WriteCommitBlock(repo, piece); !r) return r;
  piece += ",\"collections\":[";
  out.Write(piece);

  Comma collections;
  for (const auto& nsid : pds.NSIDs) {
    if (!selection.HasCollection(nsid.String())) continue;
    piece.clear();
    collections.Put(piece);
    piece += "{\"nsid\":";
    atproto::AppendJsonString(piece, nsid.String());
    piece += ",\"rkeys\":[";
    Comma rkeys;
    for (const auto& rkey : pds.GetRecordIdsFor(nsid)) {
      if (selection.rkey && rkey != *selection.rkey) continue;
      rkeys.Put(piece);
      atproto::AppendJsonString(piece, rkey);
      if (piece.size() >= BufferedWriter::kDefaultCapacity) {
        out.Write(piece);
        piece.clear();
      }
    }
    piece += "]}";
    out.Write(piece);
    if (out.Failed()) return Ok();
  }

  // Record CIDs, then records, in key order, as the tree walk meets them.
  out.Write("],\"cids\":{");
  Comma cids;
  auto walked = repo.WalkMst([&](std::string_view path, const atproto::Cid& cid) -> Result<void> {
    if (!selection.HasPath(path) || out.Failed()) return Ok();
    piece.clear();
    cids.Put(piece);
    atproto::AppendJsonString(piece, path);
    piece += ":\"";
    cid.AppendString(piece);
    piece += '"';
    out.Write(piece);
    return Ok();
  });
  if (!walked) return walked;
  out.Write("}");

  if (records) {
    out.Write(",\"records\":{");
    Comma members;
    walked = repo.WalkMst([&](std::string_view path, const atproto::Cid& cid) -> Result<void> {
      if (!selection.HasPath(path) || out.Failed()) return Ok();
      piece.clear();
      members.Put(piece);
      atproto::AppendJsonString(piece, path);
      piece += ':';
      if (auto r = AppendRecord(piece, repo, path, cid); !r) return r;
      out.Write(piece);
      return Ok();
    });
    if (!walked) return walked;
    out.Write("}");
  }
  out.Write("}");
  out.End();
  return Ok();
}

Result<void> WriteJsonLines(const atproto::Repository& repo, const DumpSelection& selection,
                            BufferedWriter& out) {
  std::string line;
  return repo.WalkMst([&](std::string_view key, const atproto::Cid& cid) -> Result<void> {
    if (!selection.HasPath(key) || out.Failed()) return Ok();
    auto path = atproto::ParseRepoPath(key);
    if (!path) return Wrap("error parsing repo path (" + std::string(key) + ")", path.error());
    line = "{\"uri\":";
    atproto::AppendJsonString(line, "at://" + repo.Did() + "/" + std::string(key));
    line += ",\"cid\":\"";
    cid.AppendString(line);
    line += "\",\"collection\":";
    atproto::AppendJsonString(line, path->collection.String());
    line += ",\"rkey\":";
    atproto::AppendJsonString(line, path->rkey.String());
    line += ",\"value\":";
    if (auto r = AppendRecord(line, repo, key, cid); !r) return r;
    line += "}\n";
    out.Write(line);
    return Ok();
  });
}

}  // namespace kelpo::cmd

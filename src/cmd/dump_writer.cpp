// Writing dump's JSON document and JSON lines piece by piece.
#include "cmd/dump_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "atproto/encoding/data_model_json.h"
#include "core/thread_pool.h"
#include "data/record_lint.h"

namespace kelpo::cmd {

namespace {

// Appends the record's JSON text to `out`; the record's block was checked against its CID
// when the CAR was indexed. Faults are told as `walk` tells them.
Result<void> AppendRecord(std::string& out, const atproto::Repository& repo,
                          std::string_view path, const atproto::Cid& cid,
                          const atproto::RecordWalk& walk) {
  // Text is appended, so callers that reuse a string clear it first; on an error they return
  // before writing it.
  auto block = repo.GetBlock(cid);
  if (!block) {
    return std::unexpected(walk.describe(path, cid, atproto::RecordFault::kMissingBlock,
                                         Error{"record block not found: " + cid.String()}));
  }
  if (auto r = atproto::AppendRecordJson(out, *block); !r) {
    return std::unexpected(
        walk.describe(path, cid, atproto::RecordFault::kUndecodable, r.error()));
  }
  return Ok();
}

// Adds the key and its colon but no comma: the caller puts that first, through Comma.
void AppendMember(std::string& piece, std::string_view path) {
  atproto::AppendJsonString(piece, path);
  piece += ':';
}

// Both failures return before the first append, so on an error `piece` is as it was. The text
// starts with its own comma and therefore has to follow another member.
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
  // One Comma serves one array or object; WriteDocument makes a fresh one for each list of record
  // keys.
  void Put(std::string& piece) {
    if (!first) piece += ',';
    first = false;
  }
};

// The members of "cids" in key order: path -> CID text. They are rendered a batch at a time,
// the batch's chunks on the pool's threads, and written in order.
void WriteCids(const atproto::Repository& repo, const DumpSelection& selection, ThreadPool* pool,
               JsonSink& out) {
  constexpr size_t kBatch = 16384;
  constexpr size_t kChunk = 1024;
  // Sixteen strings, one per chunk, so threads rendering different chunks never touch the same
  // text.
  std::vector<std::string> texts(kBatch / kChunk);  // chunk k holds [k * kChunk, ...)
  // begin and end count from the start of the batch, `first` is the batch's first record. With
  // begin 2048 the text goes to slot 2, so each range must start at a multiple of kChunk and be no
  // longer than it, or two ranges would share a slot.
  auto render = [&](size_t first, size_t begin, size_t end) {
    std::string& text = texts[begin / kChunk];
    // Cleared even if no key of the chunk is selected; the previous batch's text would be written
    // again otherwise.
    text.clear();
    for (size_t i = first + begin; i < first + end; ++i) {
      const std::string_view path = repo.KeyAt(i);
      if (!selection.HasPath(path)) continue;
      // Every member brings its comma along, since a chunk cannot know whether an earlier one
      // produced anything. The writing loop takes off the very first.
      text += ',';
      atproto::AppendJsonString(text, path);
      text += ":\"";
      if (auto cid = atproto::Cid::FromBytes(repo.CidBytesAt(i))) cid->AppendString(text);
      text += '"';
    }
  };
  bool first = true;
  const size_t n = repo.RecordCount();
  for (size_t start = 0; start < n && !out.Failed(); start += kBatch) {
    const size_t count = std::min(kBatch, n - start);
    if (pool) {
      pool->ParallelFor(count, kChunk, [&](size_t b, size_t e) { render(start, b, e); });
    } else {
      for (size_t b = 0; b < count; b += kChunk) render(start, b, std::min(count, b + kChunk));
    }
    // Goes only over the chunks this batch filled. With 20000 records the second batch has 3616,
    // so slots 0 to 3 are written, while the later ones still hold text of the first batch.
    for (size_t c = 0; c * kChunk < count; ++c) {
      std::string_view text = texts[c];
      if (text.empty()) continue;
      if (first) text.remove_prefix(1);  // no comma before the first member
      // Cleared only once some text was written, so leading chunks without a selected key do not
      // use up the stripped comma.
      first = false;
      out.Write(text);
    }
    // By now the texts have been written and no view returned by KeyAt is in use.
    repo.ReleasePages();
  }
}

}  // namespace

// An error in the commit or its block returns before the first write and leaves the output empty;
// a faulty record is found only after the earlier members went out.
Result<void> WriteDocument(const RepoSnapshot& pds, const DumpSelection& selection, bool records,
                           ThreadPool* pool, JsonSink& out) {
  const atproto::Repository& repo = pds.Repository();
  std::string piece = "{\"did\":";
  atproto::AppendJsonString(piece, pds.AccountDid().String());
  piece += ",\"commit\":";
  auto commit = pds.CommitJson();
  if (!commit) return std::unexpected(commit.error());
  piece += *commit;
  if (auto r = WriteCommitBlock(repo, piece); !r) return r;
  if (pds.Verification()) {
    piece += ",\"verification\":";
    piece += pds.Verification()->Json().dump();
  }
  piece += ",\"collections\":[";
  out.Write(piece);

  Comma collections;
  for (const auto& nsid : pds.Collections()) {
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
      // A collection can have very many keys, so the piece is handed on at the writer's capacity
      // instead of growing with the collection. The comma state lives in `rkeys`, so cutting the
      // text here does not disturb it.
      if (piece.size() >= BufferedWriter::kDefaultCapacity) {
        out.Write(piece);
        piece.clear();
      }
    }
    piece += "]}";
    out.Write(piece);
    // Ok although the output failed: the writer holds that failure, and the command takes it from
    // there.
    if (out.Failed()) return Ok();
  }

  // Record CIDs, then records, in key order.
  out.Write("],\"cids\":{");
  WriteCids(repo, selection, pool, out);
  out.Write("}");

  if (records) {
    out.Write(",\"records\":{");
    Comma members;
    // `piece` is reused for the comma and key of each record, which is possible because the
    // collections' text has been written by now.
    auto member = [&](std::string_view path, std::string_view json) {
      piece.clear();
      members.Put(piece);
      AppendMember(piece, path);
      out.Write(piece);
      out.Write(json);  // the record's text goes out as it is, uncopied
    };
    Result<void> walked;
    if (selection.All()) {
      walked = pds.ForEachRecordJson(
          [&](std::string_view path, const atproto::Cid&, std::string_view json) -> Result<void> {
            // This error only serves to end the walk; the test after the walk drops it because the
            // output has failed.
            if (out.Failed()) return Fail("output failed");
            member(path, json);
            return Ok();
          },
          pool);
    } else {
      const atproto::RecordWalk walk = CheckedRecordWalk();
      std::string json;
      walked = repo.WalkMst([&](std::string_view path, const atproto::Cid& cid) -> Result<void> {
        // Comes before the block is looked up, so records outside the selection are neither
        // decoded nor able to fail the command. After a failed output the remaining records are
        // passed over the same way.
        if (!selection.HasPath(path) || out.Failed()) return Ok();
        json.clear();
        if (auto r = AppendRecord(json, repo, path, cid, walk); !r) return r;
        member(path, json);
        return Ok();
      });
    }
    // A failed output is told by the writer.
    if (!walked && !out.Failed()) return walked;
    out.Write("}");
  }
  out.Write("}");
  out.End();
  return Ok();
}

// Both branches end in the same `write`: a walk over everything hands it finished JSON, a
// selection has AppendRecord render the text first. Without a linter the lines have no "valid" and
// "problems" members.
Result<void> WriteJsonLines(const atproto::Repository& repo, const DumpSelection& selection,
                            const atproto::RecordWalk& walk, BufferedWriter& out,
                            const RecordLinter* linter) {
  std::string line;
  auto write = [&](std::string_view key, const atproto::Cid& cid,
                   std::string_view json) -> Result<void> {
    if (out.Failed()) return Fail("output failed");
    // Parsed before anything of the line is written, so a key that is no repository path leaves no
    // half line behind.
    auto path = atproto::ParseRepoPath(key);
    if (!path) {
      return std::unexpected(
          walk.describe(key, cid, atproto::RecordFault::kUndecodable, path.error()));
    }
    // Assigned, not appended, which drops the previous record's text while the string can keep its
    // storage.
    line = "{\"uri\":";
    atproto::AppendJsonString(line, "at://" + repo.Did() + "/" + std::string(key));
    line += ",\"cid\":\"";
    cid.AppendString(line);
    line += "\",\"collection\":";
    atproto::AppendJsonString(line, path->collection.String());
    line += ",\"rkey\":";
    atproto::AppendJsonString(line, path->rkey.String());
    line += ",\"value\":";
    out.Write(line);
    out.Write(json);  // the record's text goes out as it is, uncopied
    if (linter) {
      auto block = repo.GetBlock(cid);
      // A block that cannot be found becomes an invalid verdict with one problem whose path is
      // empty, so the line is still completed and the walk goes on.
      RecordLint lint = block ? linter->Check(path->collection.String(), path->rkey.String(), *block)
                              : RecordLint{RecordLint::Verdict::Invalid,
                                           {{"", "record block not found: " + cid.String()}}};
      line = ",\"valid\":";
      // Null keeps "no lexicon to check against" apart from false, which means the check found the
      // record invalid.
      line += lint.verdict == RecordLint::Verdict::NoLexicon ? "null"
              : lint.verdict == RecordLint::Verdict::Valid   ? "true"
                                                               : "false";
      // Written even when there are no problems, so a linted line always has the array:
      // ,"valid":true,"problems":[].
      line += ",\"problems\":[";
      for (size_t i = 0; i < lint.problems.size(); ++i) {
        if (i > 0) line += ',';
        line += "{\"path\":";
        atproto::AppendJsonString(line, lint.problems[i].path);
        line += ",\"rule\":";
        atproto::AppendJsonString(line, lint.problems[i].rule);
        line += '}';
      }
      line += ']';
      out.Write(line);
    }
    // Closes the object opened with "uri"; until here the line is incomplete, with or without the
    // linter's members.
    out.Write("}\n");
    return Ok();
  };

  Result<void> walked;
  if (selection.All()) {
    walked = repo.ForEachRecord(write, walk);
  } else {
    std::string json;
    walked = repo.WalkMst([&](std::string_view key, const atproto::Cid& cid) -> Result<void> {
      // Skipped before rendering, so a fault in a record that was not asked for does not end the
      // output.
      if (!selection.HasPath(key)) return Ok();
      json.clear();
      if (auto r = AppendRecord(json, repo, key, cid, walk); !r) return r;
      return write(key, cid, json);
    });
  }
  // A failed output is told by the writer.
  if (!walked && out.Failed()) return Ok();
  return walked;
}

}  // namespace kelpo::cmd

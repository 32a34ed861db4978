// The output of `kelpo dump`: the repository as one JSON document, or as JSON lines with
// one record each. Both are written as they are produced, straight into a buffered writer;
// nothing the size of all records is built in memory.
#pragma once

#include <optional>
#include <string_view>

#include "atproto/repo/repo.h"
#include "cmd/dump_target.h"
#include "core/buffered_writer.h"
#include "core/error.h"
#include "core/json_indenter.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {
class ThreadPool;
class RecordLinter;
}

namespace kelpo::cmd {

// Compact JSON text on its way out, re-indented on the way when `pretty`.
class JsonSink {
 public:
  JsonSink(BufferedWriter& out, bool pretty) : out_(out) {
    if (pretty) indenter_.emplace(out);
  }
  void Write(std::string_view json) {
    if (indenter_) {
      indenter_->Write(json);
    } else {
      out_.Write(json);
    }
  }
  // Ends the document with a newline.
  void End() { out_.Put('\n'); }
  bool Failed() const { return out_.Failed(); }

 private:
  BufferedWriter& out_;
  std::optional<JsonIndenter> indenter_;
};

// The document: did, commit (as it always was: a link as {"/": cid} and sig as padded
// base64), commitBlock (the commit block's cid and the commit in the data model's JSON form,
// as records are), verification (what verifying the repository found, when it was),
// collections (nsid and rkeys), cids (repository path -> record CID) and,
// with `records`, records (repository path -> record). `pds` is loaded and checked; the
// selection limits collections, cids and records. The whole repository's records are
// rendered on `pool`'s threads a batch at a time and written in key order.
Result<void> WriteDocument(const RepoSnapshot& pds, const DumpSelection& selection, bool records,
                           ThreadPool* pool, JsonSink& out);

// One line per selected record, in key order, each decoded only when its batch comes (on
// `walk`'s pool), so the first lines are out before the last record is decoded:
// {"uri":"at://<did>/<collection>/<rkey>","cid":…,"collection":…,"rkey":…,"value":…}.
// A record that does not decode ends the output there with the error `walk` describes.
// With a `linter`, each line ends with "valid" (true, false, or null for a record without a
// lexicon) and "problems" ([{"path":…,"rule":…}, …]).
Result<void> WriteJsonLines(const atproto::Repository& repo, const DumpSelection& selection,
                            const atproto::RecordWalk& walk, BufferedWriter& out,
                            const RecordLinter* linter = nullptr);
}  // namespace kelpo::cmd

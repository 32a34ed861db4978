// The output of `kelpo dump`: the repository as one JSON document, or as JSON lines with
// one record each. Both are written as they are produced, straight into a buffered writer;
// nothing the size of all records is built in memory.
#pragma once

#include <optional>
#include <string_view>

#include "atproto/repo.h"
#include "cmd/dump_target.h"
#include "core/buffered_writer.h"
#include "core/error.h"
#include "core/json_indenter.h"
#include "data/models/pds.h"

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
// as records are), collections (nsid and rkeys), cids (repository path -> record CID) and,
// with `records`, records (repository path -> record). `pds` was loaded and checked from
// `repo`; the selection limits collections, cids and records.
Result<void> WriteDocument(const Pds& pds, const atproto::Repository& repo,
                           const DumpSelection& selection, bool records, JsonSink& out);

// One line per selected record, in key order, each decoded only when its turn comes:
// {"uri":"at://<did>/<collection>/<rkey>","cid":…,"collection":…,"rkey":…,"value":…}.
// A record that does not decode ends the output there with
// "error unmarshalling cbor (<path>): <cause>".
Result<void> WriteJsonLines(const atproto::Repository& repo, const DumpSelection& selection,
                            BufferedWriter& out);

}  // namespace kelpo::cmd

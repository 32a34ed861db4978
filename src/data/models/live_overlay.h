// LiveOverlay: what a followed account changed since its repository was loaded: the records
// created, updated (their new CID and JSON text) or deleted, and the newest commit. A
// snapshot carrying one answers from it first, and from its repository for the rest.
// The overlays of successive snapshots share their records (a ChunkedVector by path), so
// a commit adds to it at the cost of what it changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "atproto/repo/repo.h"
#include "core/chunked_vector.h"
#include "data/models/live_tree_nodes.h"

namespace kelpo {

struct LiveOverlay {
  struct Record {
    atproto::Cid cid;
    std::string json;  // as `kelpo dump --records` prints it
  };
  struct Entry {
    std::string path;                      // repository path
    std::shared_ptr<const Record> record;  // the record as it is now; null: deleted
  };
  ChunkedVector<Entry> records;  // in path order, each path once
  atproto::Commit commit;
  atproto::Cid commitCid;
  std::string commitBlockJson;  // the commit block in its data-model form
  // The tree nodes the follow's commits wrote (the newest tree's nodes that the file does
  // not hold among them); null when the follow gave none.
  std::shared_ptr<const LiveTreeNodes> treeNodes;

  // The entry for `path`, or null when the overlay does not know the path (ask the
  // repository).
  const Entry* Find(std::string_view path) const {
    const size_t at = PositionOf(path);
    return at < records.size() && records[at].path == path ? &records[at] : nullptr;
  }
  // Records `path` as `record` (null: deleted).
  void Put(std::string path, std::shared_ptr<const Record> record) {
    const size_t at = PositionOf(path);
    if (at < records.size() && records[at].path == path) {
      records.Set(at, Entry{std::move(path), std::move(record)});
    } else {
      records.Insert(at, Entry{std::move(path), std::move(record)});
    }
  }

 private:
  size_t PositionOf(std::string_view path) const {
    return records.LowerBound(path, [](const Entry& e, std::string_view p) { return e.path < p; });
  }
};

}  // namespace kelpo

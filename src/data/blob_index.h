// The blobs a repository's records refer to: each blob's CID, MIME type, size and the
// records that use it, gathered from the records' data-model JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

struct BlobEntry {
  std::string cid;
  std::string mimeType;
  std::optional<int64_t> size;       // absent for a legacy reference
  std::vector<std::string> records;  // repository paths, in key order
};

// Every blob reference in one record, in document order: {"$type": "blob", "ref": {"$link":
// cid}, "mimeType", "size"} objects and the older {"cid": text, "mimeType": text} form.
std::vector<BlobEntry> FindBlobRefs(const nlohmann::json& record);

// The blobs of all records of `snapshot`, in order of first use; a CID used more than once is
// listed once with every record that uses it. A record that cannot be read stops the walk
// with "<path>: <cause>".
Result<std::vector<BlobEntry>> CollectBlobs(const RepoSnapshot& snapshot);

// The details of one blob as a JSON text: cid, mimeType, size (when known), and records
// as at:// URIs of `did`.
std::string BlobDetailsJson(const BlobEntry& blob, std::string_view did);

}  // namespace kelpo

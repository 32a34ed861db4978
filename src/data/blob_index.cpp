// The blob index: walking record JSON for blob references.
#include "data/blob_index.h"

#include <unordered_map>

#include "data/record_access.h"

namespace kelpo {

namespace {

// Finds blob references in record JSON and merges them into one list for a repository. Walk goes
// depth first through arrays and objects, appending to a shared vector and not descending into an
// object it has taken as a reference. CollectBlobs runs it over the records and merges the results
// by CID; BlobDetailsJson writes out one entry.
void Walk(const nlohmann::json& v, std::vector<BlobEntry>& out) {
  if (v.is_array()) {
    for (const auto& e : v) Walk(e, out);
    return;
  }
  if (!v.is_object()) return;
  auto text = [&](const char* name) -> const std::string* {
    auto it = v.find(name);
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  const std::string* type = text("$type");
  const std::string* mime = text("mimeType");
  if (type && *type == "blob" && mime) {
    auto ref = v.find("ref");
    // A blob object without a usable link is no error; its members are walked like those of any
    // other object.
    if (ref != v.end() && ref->is_object()) {
      auto link = ref->find("$link");
      if (link != ref->end() && link->is_string()) {
        BlobEntry e{link->get<std::string>(), *mime, std::nullopt, {}};
        auto size = v.find("size");
        if (size != v.end() && size->is_number_integer()) e.size = size->get<int64_t>();
        out.push_back(std::move(e));
        return;
      }
    }
  }
  // Exactly two members are required, so an object with a cid, a mimeType and a third member is
  // searched further instead.
  if (!type && mime && v.size() == 2) {
    if (const std::string* cid = text("cid")) {
      out.push_back(BlobEntry{*cid, *mime, std::nullopt, {}});
      return;
    }
  }
  for (const auto& [key, member] : v.items()) Walk(member, out);
}

}  // namespace

std::vector<BlobEntry> FindBlobRefs(const nlohmann::json& record) {
  std::vector<BlobEntry> out;
  Walk(record, out);
  return out;
}

Result<std::vector<BlobEntry>> CollectBlobs(const RepoSnapshot& snapshot) {
  std::vector<BlobEntry> blobs;
  std::unordered_map<std::string, size_t> byCid;
  for (const auto& nsid : snapshot.Collections()) {
    for (const auto& rkey : snapshot.GetRecordIdsFor(nsid)) {
      const std::string path = nsid.String() + "/" + rkey;
      // Both forms of a reference carry a "mimeType" member, so a record whose bytes do not
      // hold that text has none; most records are passed over without being decoded. (A
      // record a live commit wrote is looked at whole.)
      if (auto bytes = snapshot.StoredRecordBytes(path)) {
        const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (raw.find("mimeType") == std::string_view::npos) continue;
      }
      auto json = snapshot.RecordJson(path);
      if (!json) return Wrap(path, json.error());
      nlohmann::json record;
      try {
        record = nlohmann::json::parse(*json);
      } catch (const std::exception& e) {
        return Fail(path + ": " + e.what());
      }
      for (BlobEntry& ref : FindBlobRefs(record)) {
        // The map holds positions in blobs, which stay valid as the vector grows. For a repeated
        // CID emplace changes nothing, so the first reference's MIME type and size are kept.
        auto [it, added] = byCid.emplace(ref.cid, blobs.size());
        if (added) blobs.push_back(std::move(ref));
        // Taken after the push_back, which may move the entries.
        std::vector<std::string>& uses = blobs[it->second].records;
        // Records are visited one at a time, so a repeat within one record can only match the last
        // path.
        if (uses.empty() || uses.back() != path) uses.push_back(path);
      }
    }
  }
  return blobs;
}

std::string BlobDetailsJson(const BlobEntry& blob, std::string_view did) {
  nlohmann::ordered_json j;
  j["cid"] = blob.cid;
  j["mimeType"] = blob.mimeType;
  // An unknown size is left out, not written as null.
  if (blob.size) j["size"] = *blob.size;
  auto uses = nlohmann::ordered_json::array();
  for (const auto& path : blob.records) uses.push_back("at://" + std::string(did) + "/" + path);
  j["records"] = std::move(uses);
  return j.dump();
}

}  // namespace kelpo

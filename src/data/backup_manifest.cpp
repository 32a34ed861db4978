// The backup manifest as JSON, written and read back.
#include "data/backup_manifest.h"

#include "atproto/encoding/json_text.h"

namespace kelpo {

namespace {

// Json() writes this number and ParseBackupManifest accepts no other, so raising it makes existing
// backups unreadable to the parser.
constexpr int kManifestVersion = 1;

// An absent key and a value of another type both give an empty string, so a caller cannot tell
// them from a text that is really empty.
std::string StringAt(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

uint64_t BackupManifest::BlobBytes() const {
  uint64_t total = 0;
  for (const BackupBlob& blob : blobs) total += blob.size;
  return total;
}

nlohmann::ordered_json BackupManifest::Json() const {
  // ordered_json keeps the order of insertion, so the file lists its keys as they are set here.
  nlohmann::ordered_json out = {{"version", kManifestVersion}, {"did", did},   {"handle", handle},
                                {"rev", rev},                  {"time", time}, {"records", records}};
  // Set even when there are no blobs, so that the key is written as [] and not left out.
  out["blobs"] = nlohmann::ordered_json::array();
  for (const BackupBlob& blob : blobs) {
    nlohmann::ordered_json entry = {{"cid", blob.cid}, {"size", blob.size}};
    // Left out when empty; StringAt turns the absent key back into an empty string on reading.
    if (!blob.mimeType.empty()) entry["mimeType"] = blob.mimeType;
    out["blobs"].push_back(std::move(entry));
  }
  out["missing"] = nlohmann::ordered_json::array();
  for (const MissingBlob& blob : missing) {
    // Each inner pair starts with a string, so nlohmann builds an object from the list and not an
    // array.
    out["missing"].push_back({{"cid", blob.cid}, {"reason", blob.reason}});
  }
  out["problems"] = problems;
  return out;
}

nlohmann::ordered_json BackupManifest::SummaryJson() const {
  // Built from the full form, so a field added to Json() also shows up here unless it is erased.
  nlohmann::ordered_json out = Json();
  out.erase("version");
  out.erase("blobs");
  out["blobCount"] = blobs.size();
  out["blobBytes"] = BlobBytes();
  out["complete"] = Complete();
  return out;
}

Result<BackupManifest> ParseBackupManifest(std::string_view text) {
  auto parsed = atproto::ParseJson(text);
  if (!parsed) return Wrap(std::string(kBackupManifestFile), parsed.error());
  const nlohmann::json& doc = *parsed;
  // The object test comes first because value() throws on anything else. A manifest without a
  // version reads as 0 and is refused.
  if (!doc.is_object() || doc.value("version", 0) != kManifestVersion) {
    return Fail(ErrorKind::InvalidInput,
                std::string(kBackupManifestFile) + ": not a backup manifest of this version");
  }
  BackupManifest m;
  m.did = StringAt(doc, "did");
  m.handle = StringAt(doc, "handle");
  m.rev = StringAt(doc, "rev");
  m.time = StringAt(doc, "time");
  // A negative or fractional count is not an unsigned number and leaves `records` at 0.
  if (auto it = doc.find("records"); it != doc.end() && it->is_number_unsigned()) {
    m.records = it->get<size_t>();
  }
  if (auto it = doc.find("blobs"); it != doc.end() && it->is_array()) {
    for (const auto& entry : *it) {
      // An entry that is no object is dropped, while an object without a "cid" is kept with an
      // empty one.
      if (!entry.is_object()) continue;
      BackupBlob blob;
      blob.cid = StringAt(entry, "cid");
      if (auto size = entry.find("size"); size != entry.end() && size->is_number_unsigned()) {
        blob.size = size->get<uint64_t>();
      }
      blob.mimeType = StringAt(entry, "mimeType");
      m.blobs.push_back(std::move(blob));
    }
  }
  if (auto it = doc.find("missing"); it != doc.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_object()) m.missing.push_back({StringAt(entry, "cid"), StringAt(entry, "reason")});
    }
  }
  if (auto it = doc.find("problems"); it != doc.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_string()) m.problems.push_back(entry.get<std::string>());
    }
  }
  // The DID is the one text field that must be there: RunBackup and CheckBackup compare it with
  // the account at hand.
  if (m.did.empty()) return Fail(ErrorKind::InvalidInput, std::string(kBackupManifestFile) + ": no did");
  return m;
}

}  // namespace kelpo

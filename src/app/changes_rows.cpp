// Changed records as rows of the changes view.
#include "app/changes_rows.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace kelpo {

namespace {

ChangeMark MarkOf(atproto::ChangeKind kind) {
  switch (kind) {
    case atproto::ChangeKind::Created:
      return ChangeMark::Created;
    case atproto::ChangeKind::Updated:
      return ChangeMark::Updated;
    case atproto::ChangeKind::Deleted:
      return ChangeMark::Deleted;
  }
  return ChangeMark::Updated;
}

// The version's indented JSON, or a header line saying why there is none to show.
void AddVersion(const atproto::RepoDiff& diff, const std::optional<atproto::Cid>& cid,
                const char* name, std::string& text, std::vector<std::string>& header) {
  // Without a CID this side adds no header line and its text stays empty.
  if (!cid) return;
  header.push_back(std::string(name) + " " + cid->String());
  auto json = diff.RecordJson(*cid);
  if (!json) {
    // The CID line pushed above stays, so the row still tells which version could not be shown.
    header.push_back(std::string(name) + " version not shown: " + json.error().message);
    return;
  }
  text = IndentJson(*json);
}

}  // namespace

std::string IndentJson(const std::string& compact) {
  try {
    // ordered_json keeps members as given, where plain json would sort them: {"b":1,"a":2} still
    // lists b first.
    return nlohmann::ordered_json::parse(compact).dump(2);
  } catch (const std::exception&) {
    // Text that does not parse comes back unchanged, so the row still has something to show.
    return compact;
  }
}

std::vector<ChangeRow> ChangeRowsOf(const atproto::RepoDiff& diff) {
  std::vector<ChangeRow> rows;
  rows.reserve(diff.changes.size());
  for (const atproto::RecordChange& change : diff.changes) {
    ChangeRow row;
    row.mark = MarkOf(change.kind);
    row.path = change.path;
    row.header.push_back(std::string(atproto::ChangeKindName(change.kind)) + " " + change.path);
    AddVersion(diff, change.oldCid, "old", row.before, row.header);
    AddVersion(diff, change.newCid, "new", row.after, row.header);
    // An empty line closes the header: a change with two CIDs, both decoded, gets four lines,
    // namely kind and path, old, new, blank.
    row.header.emplace_back();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kelpo

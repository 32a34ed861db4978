// Pds: the snapshot of one account's repository taken from its personal data server.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atproto/syntax.h"
#include "core/error.h"
#include "platform/terminal/events.h"

namespace kelpo {

struct Pds {
  atproto::AtIdentifier AtId;  // as parsed from the user's text, case kept
  atproto::DID Did;
  std::string localPath;               // the downloaded CAR file
  std::string Commit;                  // the repository commit as compact JSON
  std::vector<atproto::NSID> NSIDs;    // each collection once, in the order first met
  std::vector<std::string> RecordIds;  // never filled
  std::unordered_map<std::string, std::vector<std::string>> nsidToRecordIds;  // NSID text -> keys
  std::unordered_map<std::string, std::string> Records;  // repository path -> record JSON
  TimePoint RefreshTime;                                 // when the snapshot was made

  // Fills Commit, NSIDs, nsidToRecordIds and Records from the file at localPath.
  Result<void> unpack();

  std::vector<std::string> NSIDStringList() const;
  // The record keys of a collection, in the order met; empty for a collection not held.
  const std::vector<std::string>& GetRecordIdsFor(std::string_view nsid) const;
  const std::vector<std::string>& GetRecordIdsFor(const atproto::NSID& nsid) const {
    return GetRecordIdsFor(std::string_view(nsid.String()));
  }
};

}  // namespace kelpo

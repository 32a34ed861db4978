// LiveOverlay: what a followed account changed since its repository was loaded: the records
// created, updated (their new CID and JSON text) or deleted, and the newest commit. A
// snapshot carrying one answers from it first, and from its repository for the rest.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "atproto/cid.h"
#include "atproto/repo.h"

namespace kelpo {

struct LiveOverlay {
  struct Record {
    atproto::Cid cid;
    std::string json;  // as `kelpo dump --records` prints it
  };
  // Repository path -> the record as it is now, or nothing for a deleted one.
  std::map<std::string, std::optional<Record>, std::less<>> records;
  atproto::Commit commit;
  atproto::Cid commitCid;
  std::string commitBlockJson;  // the commit block in its data-model form

  // The entry for `path`: absent when the overlay does not know the path (ask the
  // repository), else the record or nothing (deleted).
  const std::optional<Record>* Find(std::string_view path) const {
    auto it = records.find(path);
    return it == records.end() ? nullptr : &it->second;
  }
};

}  // namespace kelpo

// Pds accessors.
#include "data/models/pds.h"

namespace kelpo {

std::vector<std::string> Pds::NSIDStringList() const {
  std::vector<std::string> out;
  out.reserve(NSIDs.size());
  for (const auto& n : NSIDs) out.push_back(n.String());
  return out;
}

const std::vector<std::string>& Pds::GetRecordIdsFor(std::string_view nsid) const {
  static const std::vector<std::string> empty;
  auto it = nsidToRecordIds.find(std::string(nsid));
  return it == nsidToRecordIds.end() ? empty : it->second;
}

}  // namespace kelpo

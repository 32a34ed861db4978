// Placeholder for the repository fetch until the real one lands.
#include "data/models/pds_fetch.h"

namespace kelpo {

PdsFetchResult NewPdsFromDid(std::string_view, const ConfigStore&, const std::function<bool()>&) {
  return PdsFetchResult{nullptr, Fail("repository fetching is not available in this build")};
}

}  // namespace kelpo

// Repo: snapshot cache lookups.
#include "data/repo.h"

#include "platform/config/config_store.h"

namespace kelpo {

Repo NewRepo(const ConfigStore* config) {
  Repo repo;
  repo.BestBy = std::chrono::minutes(15);
  repo.config = config;
  repo.fetch = [config](std::string_view id, const std::function<bool()>& cancelled) {
    static const ConfigStore empty;
    return NewPdsFromDid(id, config ? *config : empty, cancelled);
  };
  return repo;
}

Result<std::shared_ptr<Pds>> Repo::GetPDS(std::string_view atId, std::function<bool()> cancelled) {
  if (auto it = LoadedPDSs.find(atId); it != LoadedPDSs.end() && it->second) {
    if (Clock::now() - it->second->RefreshTime < BestBy) return it->second;
  }
  if (!fetch) return Fail("no repository fetcher");
  PdsFetchResult got = fetch(atId, cancelled);
  if (!got.status) return std::unexpected(got.status.error());
  if (!got.pds) return Fail("repository fetch returned no snapshot");
  LoadedPDSs.insert_or_assign(std::string(atId), got.pds);
  return got.pds;
}

}  // namespace kelpo

// Repo: snapshot cache lookups.
#include "data/repo.h"

#include "platform/config/config_store.h"

namespace kelpo {

Repo NewRepo(const ConfigStore* config) {
  Repo repo;
  repo.BestBy = std::chrono::minutes(15);
  repo.config = config;
  // Captures the pointer and not the Repo, so the fetcher stays valid when the Repo is copied or
  // moved. The ConfigStore itself must outlive it.
  repo.fetch = [config](std::string_view id, const FetchOptions& options) {
    // Settings read beforehand win, and the configuration is then not touched; a fetch on a worker
    // thread relies on this.
    if (options.settings) return NewPdsFromDid(id, *options.settings, options);
    static const ConfigStore empty;
    auto settings = ReadFetchSettings(config ? *config : empty);
    if (!settings) return PdsFetchResult{nullptr, std::unexpected(settings.error())};
    return NewPdsFromDid(id, *settings, options);
  };
  return repo;
}

std::shared_ptr<Pds> Repo::Fresh(std::string_view atId) const {
  if (auto it = LoadedPDSs.find(atId); it != LoadedPDSs.end() && it->second) {
    // The comparison is strict: with the 15 minutes of NewRepo, a snapshot exactly 15 minutes old
    // is stale. A stale entry stays in the map until Store replaces it.
    if (Clock::now() - it->second->RefreshTime < BestBy) return it->second;
  }
  return nullptr;
}

Result<FetchSettings> Repo::Settings() const {
  static const ConfigStore empty;
  return ReadFetchSettings(config ? *config : empty);
}

void Repo::Store(std::string_view atId, std::shared_ptr<Pds> pds) {
  LoadedPDSs.insert_or_assign(std::string(atId), std::move(pds));
}

void Repo::Update(const std::shared_ptr<Pds>& pds) {
  for (auto& [id, held] : LoadedPDSs) {
    // Empty slots, the snapshot itself and other accounts are left alone.
    if (!held || held == pds || held->Did != pds->Did) continue;
    if (held->AtId.String() == pds->AtId.String()) {
      held = pds;
      continue;
    }
    // AtId belongs to the snapshot, so an account cached under both its handle and its DID needs
    // two objects. Changing AtId on the shared one would alter it for its other holders.
    auto copy = std::make_shared<Pds>(*pds);
    copy->AtId = held->AtId;
    held = std::move(copy);
  }
}

void Repo::ForgetHandlesOf(const atproto::DID& did, std::string_view handle) {
  // When `handle` does not parse, nothing matches it, and the account's entries go except the one
  // keyed by its DID.
  auto kept = atproto::ParseHandle(handle);
  std::erase_if(LoadedPDSs, [&](const auto& entry) {
    const auto& [id, held] = entry;
    if (!held || held->Did != did || id == did.String()) return false;
    auto typed = atproto::ParseHandle(id);
    return !(typed && kept && *typed == *kept);
  });
}

Result<std::shared_ptr<Pds>> Repo::GetPDS(std::string_view atId, std::function<bool()> cancelled) {
  if (auto fresh = Fresh(atId)) return fresh;
  if (!fetch) return Fail("no repository fetcher");
  FetchOptions options;
  options.cancelled = std::move(cancelled);
  PdsFetchResult got = fetch(atId, options);
  if (!got.status) return std::unexpected(got.status.error());
  if (!got.pds) return Fail("repository fetch returned no snapshot");
  // Reached only after both checks, so a partial snapshot from a failed fetch never enters the
  // cache.
  Store(atId, got.pds);
  return got.pds;
}

}  // namespace kelpo

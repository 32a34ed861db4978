// SnapshotCache: lookups, freshness and the replacement of an account's snapshots.
#include "data/snapshot_cache.h"

#include "platform/config/config_store.h"

namespace kelpo {

// Keeps fetched snapshots in a map and serves them until they reach the age limit; GetPDS joins
// the lookup, the fetch and the storing. The default fetcher uses the settings in its options or
// else reads them from the store it captured by pointer, which must outlive the cache. A caller
// fetching on another thread takes Settings first and passes them along. Changing the cache's
// config member later does not redirect this fetcher.
SnapshotCache NewSnapshotCache(const ConfigStore* config) {
  SnapshotCache cache;
  cache.BestBy = std::chrono::minutes(15);
  cache.config = config;
  cache.fetch = [config](std::string_view id, const FetchOptions& options) -> Result<RepoSnapshot::Ptr> {
    if (options.settings) return FetchRepoSnapshot(id, *options.settings, options);
    static const ConfigStore empty;
    auto settings = ReadFetchSettings(config ? *config : empty);
    if (!settings) return std::unexpected(settings.error());
    return FetchRepoSnapshot(id, *settings, options);
  };
  return cache;
}

RepoSnapshot::Ptr SnapshotCache::Fresh(std::string_view atId) const {
  if (auto it = LoadedPDSs.find(atId); it != LoadedPDSs.end() && it->second) {
    if (Clock::now() - it->second->RefreshedAt() < BestBy) return it->second;
  }
  return nullptr;
}

Result<FetchSettings> SnapshotCache::Settings() const {
  static const ConfigStore empty;
  return ReadFetchSettings(config ? *config : empty);
}

void SnapshotCache::Store(std::string_view atId, RepoSnapshot::Ptr snapshot) {
  LoadedPDSs.insert_or_assign(std::string(atId), std::move(snapshot));
}

void SnapshotCache::Update(const RepoSnapshot::Ptr& snapshot) {
  for (auto& [id, held] : LoadedPDSs) {
    // The snapshot itself may already be stored here and needs no replacing.
    if (!held || held == snapshot || held->AccountDid() != snapshot->AccountDid()) continue;
    if (held->LoadedBy().String() == snapshot->LoadedBy().String()) {
      held = snapshot;
    } else {
      // Only mapped values change and keys stay put, so assigning during the loop is valid.
      held = snapshot->LoadedAs(held->LoadedBy());
    }
  }
}

void SnapshotCache::ForgetHandlesOf(const atproto::DID& did, std::string_view handle) {
  auto kept = atproto::ParseHandle(handle);
  std::erase_if(LoadedPDSs, [&](const auto& entry) {
    const auto& [id, held] = entry;
    // Returning false keeps the entry: other accounts' snapshots and the one under the DID itself
    // stay.
    if (!held || held->AccountDid() != did || id == did.String()) return false;
    auto typed = atproto::ParseHandle(id);
    // If either text does not parse as a handle, the entry is erased.
    return !(typed && kept && *typed == *kept);
  });
}

Result<RepoSnapshot::Ptr> SnapshotCache::GetPDS(std::string_view atId, std::function<bool()> cancelled) {
  if (auto fresh = Fresh(atId)) return fresh;
  if (!fetch) return Fail("no repository fetcher");
  FetchOptions options;
  options.cancelled = std::move(cancelled);
  auto got = fetch(atId, options);
  if (!got) return std::unexpected(got.error());
  // A null snapshot counts as a failure, so GetPDS does not store one.
  if (!*got) return Fail("repository fetch returned no snapshot");
  Store(atId, *got);
  return got;
}

}  // namespace kelpo

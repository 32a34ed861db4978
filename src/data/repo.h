// Repo: the cache of repository snapshots, keyed by the identifier text as typed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "data/models/pds.h"
#include "data/models/pds_fetch.h"

namespace kelpo {

class ConfigStore;

// The kind of a row in the home screen's listing.
enum EntryType : int64_t {
  EntryNSID = 0,
};

struct Repo {
  // Builds a snapshot for an identifier; the cache's only way to the network. It may run on
  // a worker thread: with `options.settings` given it touches nothing of the loop's.
  using Fetcher = std::function<PdsFetchResult(std::string_view id, const FetchOptions& options)>;

  std::map<std::string, std::shared_ptr<Pds>, std::less<>> LoadedPDSs;
  std::chrono::nanoseconds BestBy{};
  // Where "data" and "plc_host" are read at each fetch; may be null when a fetcher is given.
  const ConfigStore* config = nullptr;
  Fetcher fetch;

  // The cached snapshot for `atId` while it is fresh (strictly younger than BestBy);
  // otherwise a new fetch, stored under `atId` on success. A failed fetch returns its
  // error unchanged and leaves the cache as it was.
  Result<std::shared_ptr<Pds>> GetPDS(std::string_view atId, std::function<bool()> cancelled = {});

  // GetPDS in parts, for a fetch that runs off the loop's thread: the fresh snapshot if there
  // is one; the settings a fetch needs (read from `config`); and storing a fetched snapshot.
  std::shared_ptr<Pds> Fresh(std::string_view atId) const;
  Result<FetchSettings> Settings() const;
  void Store(std::string_view atId, std::shared_ptr<Pds> pds);
};

// An empty cache with a freshness limit of 15 minutes, fetching through NewPdsFromDid
// with `config`.
Repo NewRepo(const ConfigStore* config = nullptr);

}  // namespace kelpo

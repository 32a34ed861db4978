// The lexicon source of last resort: documents no folder has, resolved over the network
// (atproto/lexicon/lexicon_resolution) and kept in the data folder's cache. A cached document
// younger than kLexiconCacheLifetime is used as it is; an older one is fetched again and, when
// that fails (offline, a server down, a hostile answer), still used. Without a cached one a
// failure is the document's error, which the record checks report as the reason a collection
// has no lexicon; but when DNS gives no answer at all (the machine is offline) nothing says a
// document exists, and there is none, as for an authority that publishes none. Once a server
// gave no answer, the source asks the network no more (each further lookup would wait out the
// same deadline) and answers from the cache alone. Documents refer to others, which are
// resolved too: a run resolves at most kMaxLexiconLookups documents over the network, within
// kLexiconLookupBudget from the first, so that hostile documents naming endless authorities
// end in bounded time; what is beyond that is an error naming the limit.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_resolution.h"
#include "data/lexicon_cache.h"

namespace kelpo {

class NetworkClients;

inline constexpr size_t kMaxLexiconLookups = 256;
inline constexpr std::chrono::seconds kLexiconLookupBudget{300};

class NetworkLexiconSource : public atproto::LexiconSource {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;

  // Without a cache nothing is kept between runs. `now` is the clock (the system's when empty).
  NetworkLexiconSource(atproto::LexiconResolver resolver, std::optional<LexiconCache> cache,
                       atproto::CancelFn cancelled = {}, Now now = {});

  // Errors: "resolving the lexicon <nsid>: <cause>".
  Result<std::optional<std::string>> Fetch(const std::string& nsid) override;
  std::string Name() const override { return "the network"; }
  // Other limits than kMaxLexiconLookups and kLexiconLookupBudget (for tests).
  void SetLimits(size_t maxLookups, std::chrono::steady_clock::duration budget) {
    maxLookups_ = maxLookups;
    budget_ = budget;
  }

 private:
  atproto::LexiconResolver resolver_;
  std::optional<LexiconCache> cache_;
  atproto::CancelFn cancelled_;
  Now now_;
  std::optional<Error> unreachable_;  // the first lookup that got no answer
  size_t maxLookups_ = kMaxLexiconLookups;
  std::chrono::steady_clock::duration budget_ = kLexiconLookupBudget;
  size_t lookups_ = 0;
  std::chrono::steady_clock::time_point firstLookup_;
};

// The catalog the settings name: the folders of LexiconFoldersFor, then, unless
// lexicon_resolution is off, the network with its cache in the data folder (none when the
// data folder is not set).
atproto::LexiconCatalog LexiconCatalogFor(const NetworkClients& clients,
                                          atproto::CancelFn cancelled = {});

}  // namespace kelpo

// Resolved lexicon documents, through the cache.
#include "data/network_lexicon_source.h"

#include "atproto/identity/syntax.h"
#include "data/network_clients.h"
#include "data/record_lint.h"

namespace kelpo {

NetworkLexiconSource::NetworkLexiconSource(atproto::LexiconResolver resolver,
                                           std::optional<LexiconCache> cache,
                                           atproto::CancelFn cancelled, Now now)
    : resolver_(std::move(resolver)),
      cache_(std::move(cache)),
      cancelled_(std::move(cancelled)),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {}

Result<std::optional<std::string>> NetworkLexiconSource::Fetch(const std::string& nsid) {
  if (!atproto::ParseNSID(nsid)) return std::optional<std::string>();
  const auto now = now_();
  std::optional<CachedLexicon> cached = cache_ ? cache_->Read(nsid) : std::nullopt;
  // A time ahead of the clock (a clock set back) counts as old.
  if (cached && cached->fetched <= now && now - cached->fetched < kLexiconCacheLifetime) {
    return std::optional<std::string>(std::move(cached->text));
  }
  // A lookup that got no answer marks the network as unreachable for the rest of the run.
  auto unanswered = [&](const Error& e) {
    if (!unreachable_ && (e.kind == ErrorKind::Unreachable || e.kind == ErrorKind::TimedOut)) {
      unreachable_ = e;
    }
    return unreachable_.has_value();
  };
  auto failed = [&](const Error& e) -> Result<std::optional<std::string>> {
    if (cached) return std::optional<std::string>(std::move(cached->text));
    return Wrap("resolving the lexicon " + nsid, e);
  };
  // Once offline, nothing more is asked: what is cached is used, else nothing is known.
  if (unreachable_) {
    if (cached) return std::optional<std::string>(std::move(cached->text));
    return std::optional<std::string>();
  }
  const auto steadyNow = std::chrono::steady_clock::now();
  if (lookups_ == 0) firstLookup_ = steadyNow;
  if (lookups_ >= maxLookups_ || steadyNow - firstLookup_ >= budget_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget_).count();
    return failed(Error(ErrorKind::CheckFailed,
                        lookups_ >= maxLookups_
                            ? "not looked up: this run already resolved " +
                                  std::to_string(maxLookups_) + " lexicons over the network"
                            : "not looked up: this run's lexicon lookups took " +
                                  std::to_string(seconds) + " s already"));
  }
  ++lookups_;
  auto did = resolver_.AuthorityDid(nsid);
  if (!did) {
    // Without an answer from DNS nothing says a document exists at all (the machine is
    // offline): no document, as when the authority publishes none.
    if (unanswered(did.error()) && !cached) return std::optional<std::string>();
    return failed(did.error());
  }
  if (!*did) return std::optional<std::string>();
  auto resolved = resolver_.FetchDocument(nsid, **did, cancelled_);
  if (!resolved) {
    (void)unanswered(resolved.error());
    return failed(resolved.error());
  }
  atproto::ResolvedLexicon& found = *resolved;
  if (cache_) {
    CachedLexicon entry{found.nsid, found.did.String(), found.uri, found.record.cid.String(), now,
                        found.record.text};
    // A cache that cannot be written costs a lookup next time, nothing more.
    (void)cache_->Write(entry);
  }
  return std::optional<std::string>(std::move(found.record.text));
}

atproto::LexiconCatalog LexiconCatalogFor(const NetworkClients& clients, atproto::CancelFn cancelled) {
  const Settings& settings = clients.GetSettings();
  std::vector<std::unique_ptr<atproto::LexiconSource>> sources;
  for (const auto& folder : LexiconFoldersFor(settings)) {
    sources.push_back(std::make_unique<atproto::LexiconFolder>(folder));
  }
  if (settings.lexiconResolution) {
    std::optional<LexiconCache> cache;
    if (!settings.dataDir.empty()) cache.emplace(settings.dataDir);
    sources.push_back(std::make_unique<NetworkLexiconSource>(clients.LexiconResolver(),
                                                             std::move(cache), std::move(cancelled)));
  }
  return atproto::LexiconCatalog(std::move(sources));
}

}  // namespace kelpo

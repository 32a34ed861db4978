// SnapshotCache: the repository snapshots the program has loaded, keyed by the identifier
// text exactly as typed (a handle, the same handle in other letter case and the account's
// DID are three keys), each fresh for 15 minutes from its refresh time.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "data/models/pds_fetch.h"
#include "data/models/repo_snapshot.h"

namespace kelpo {

class ConfigStore;

struct SnapshotCache {
  // Builds a snapshot for an identifier; the cache's only way to the network. It may run on
  // a worker thread: with `options.settings` given it touches nothing of the loop's.
  class Fetcher {
   public:
    using Fn = std::function<Result<RepoSnapshot::Ptr>(std::string_view id, const FetchOptions& options)>;
    Fetcher() = default;
    template <class F>
      requires std::invocable<F&, std::string_view, const FetchOptions&>
    Fetcher(F f) : fn_(std::move(f)) {}
    // A fetcher that only takes the cancellation test.
    template <class F>
      requires(!std::invocable<F&, std::string_view, const FetchOptions&> &&
               std::invocable<F&, std::string_view, const std::function<bool()>&>)
    Fetcher(F f)
        : fn_([f = std::move(f)](std::string_view id, const FetchOptions& options) mutable
                  -> Result<RepoSnapshot::Ptr> { return f(id, options.cancelled); }) {}
    Result<RepoSnapshot::Ptr> operator()(std::string_view id, const FetchOptions& options) const {
      return fn_(id, options);
    }
    explicit operator bool() const { return static_cast<bool>(fn_); }

   private:
    Fn fn_;
  };

  // The snapshots by identifier text, and how long one counts as fresh. (The names are the
  // ones the cache's description gives them.)
  std::map<std::string, RepoSnapshot::Ptr, std::less<>> LoadedPDSs;
  std::chrono::nanoseconds BestBy{};
  // Where "data" and "plc_host" are read at each fetch; may be null when a fetcher is given.
  const ConfigStore* config = nullptr;
  Fetcher fetch;

  // The cached snapshot for `atId` while it is fresh (strictly younger than BestBy);
  // otherwise a new fetch, stored under `atId` on success. A failed fetch returns its
  // error unchanged and leaves the cache as it was.
  Result<RepoSnapshot::Ptr> GetPDS(std::string_view atId, std::function<bool()> cancelled = {});

  // GetPDS in parts, for a fetch that runs off the loop's thread: the fresh snapshot if there
  // is one; the settings a fetch needs (read from `config`); and storing a fetched snapshot.
  RepoSnapshot::Ptr Fresh(std::string_view atId) const;
  Result<FetchSettings> Settings() const;
  void Store(std::string_view atId, RepoSnapshot::Ptr snapshot);

  // A newer snapshot of an account (one a live follow reached) in the place of every cached
  // snapshot of the same DID, each keeping the identifier it was loaded by; its age counts
  // from the newer one.
  void Update(const RepoSnapshot::Ptr& snapshot);
  // After `did` changed its identity: forgets its snapshots cached under a handle other
  // than `handle`, which may no longer name the account.
  void ForgetHandlesOf(const atproto::DID& did, std::string_view handle);
};

// An empty cache with a freshness limit of 15 minutes, fetching through FetchRepoSnapshot
// with `config`.
SnapshotCache NewSnapshotCache(const ConfigStore* config = nullptr);

}  // namespace kelpo

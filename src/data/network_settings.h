// NetworkSettings: the time and size limits of the network requests, read from the
// configuration (keys identity_timeout, max_repo_size, download_min_rate,
// download_rate_window; each also from its KELPO_ environment variable). A key that
// is unset keeps its built-in default; none is ever written to the file.
#pragma once

#include <chrono>
#include <cstdint>

#include "atproto/identity/identity.h"
#include "atproto/net/xrpc.h"
#include "core/error.h"

namespace kelpo {

class ConfigStore;

struct NetworkSettings {
  // Every identity request (DID document, well-known, PLC) ends within this (0: never).
  std::chrono::seconds identityTimeout = atproto::kDefaultIdentityTimeout;
  // Repository downloads: at most this many bytes (0: no limit) ...
  uint64_t maxRepoSize = atproto::kDefaultMaxRepoSize;
  // ... and at least downloadMinRate bytes a second on average over each window.
  uint64_t downloadMinRate = atproto::kDefaultMinDownloadRate;
  std::chrono::seconds downloadRateWindow = atproto::kDefaultDownloadRateWindow;

  // GetRepo options carrying the limits (no cancellation, progress or validation).
  atproto::RepoDownloadOptions RepoDownload() const;
};

// The settings from `config`. A value that is not a whole number fails with
// "invalid <key> setting \"<value>\": <what it must be>".
Result<NetworkSettings> ReadNetworkSettings(const ConfigStore& config);

}  // namespace kelpo

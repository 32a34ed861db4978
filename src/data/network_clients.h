// NetworkClients: the one factory of the program's network clients, built from the
// settings. Every network use takes its clients from here, so each one runs with the same
// PLC directory, handle resolver, identity deadline and download limits.
#pragma once

#include <memory>
#include <string>

#include "atproto/net/http.h"
#include "atproto/identity/identity.h"
#include "atproto/lexicon/lexicon_resolution.h"
#include "atproto/net/websocket.h"
#include "atproto/net/xrpc.h"
#include "data/live_follow.h"
#include "data/settings.h"

namespace kelpo {

class NetworkClients {
 public:
  explicit NetworkClients(Settings settings);

  const Settings& GetSettings() const { return settings_; }

  // A fresh identity directory: the PLC directory (plc_host), the handle resolver service
  // (handle_resolver), TXT records through Txt() and a deadline on every identity request
  // (identity_timeout).
  atproto::Directory Directory() const;
  // The TXT lookups of handles and lexicon authorities: the name server dns_server over UDP,
  // each lookup ending within identity_timeout, or the system's resolver when it is not set.
  std::shared_ptr<atproto::TxtResolver> Txt() const;
  // The resolver of published lexicon documents: Txt(), Directory(), and getRecord with the
  // identity requests' deadline.
  atproto::LexiconResolver LexiconResolver() const;
  // An XRPC client of the service at `endpoint` (a PDS).
  atproto::XrpcClient Xrpc(std::string endpoint) const;
  // The HTTP client the XRPC clients share (libcurl).
  const std::shared_ptr<atproto::HttpClient>& Http() const { return http_; }
  // Repository download limits (max_repo_size, download_min_rate, download_rate_window);
  // no cancellation, progress or validation.
  atproto::RepoDownloadOptions RepoDownload() const;
  // Blob download limits: at most kMaxBlobBytes, and the repository downloads' minimum
  // average rate over the same window.
  atproto::FileFetchOptions BlobDownload() const;
  // The follow of `id` (a handle or DID as typed): the account looked up through
  // Directory(), fresh downloads through FetchRepoSnapshot with these settings, the stream
  // through `connector` (the Beast client when null), continuing from `start` when given.
  FollowOptions Follow(std::string id, RepoSnapshot::Ptr start = nullptr,
                       std::shared_ptr<atproto::WebSocketConnector> connector = nullptr) const;

 private:
  Settings settings_;
  std::shared_ptr<atproto::HttpClient> http_;
};

// The clients of the settings `config` holds now (for code that is handed the configuration
// store); fails as ReadSettings does.
Result<NetworkClients> NewNetworkClients(const ConfigStore& config);

}  // namespace kelpo

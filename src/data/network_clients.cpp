// The network clients, each set up from the settings.
#include "data/network_clients.h"

#include "atproto/identity/udp_txt_resolver.h"
#include "data/blob_download.h"
#include "data/models/pds_fetch.h"

namespace kelpo {

// Keeps one copy of the settings and one HTTP client, and builds each resolver, XRPC client or
// options struct from them on request. Directory and LexiconResolver both take their DNS lookups
// from Txt, so the choice of name server reaches handles and lexicons alike. The methods are const
// and store nothing back; Follow hands out callbacks that carry copies, so they do not depend on
// this object staying alive.
NetworkClients::NetworkClients(Settings settings)
    : settings_(std::move(settings)), http_(atproto::NewCurlHttpClient()) {}

atproto::Directory NetworkClients::Directory() const {
  return atproto::DefaultDirectory(settings_.plcHost, settings_.identityTimeout,
                                   settings_.handleResolver, Txt());
}

std::shared_ptr<atproto::TxtResolver> NetworkClients::Txt() const {
  if (settings_.dnsServer.empty()) return atproto::NewSystemTxtResolver();
  // ReadSettings checked the address; a Settings value made by hand may hold anything.
  auto server = atproto::ParseDnsServer(settings_.dnsServer);
  // Text the parser rejects becomes the host as it stands, on port 53, so server is always set
  // before it is dereferenced below.
  if (!server) server = atproto::DnsServerAddress{settings_.dnsServer, 53};
  return atproto::NewUdpTxtResolver(std::move(*server), settings_.identityTimeout);
}

atproto::LexiconResolver NetworkClients::LexiconResolver() const {
  atproto::HttpOptions http;
  // The shared http_ was made without options, so the identity deadline goes on a client made just
  // for this resolver.
  http.totalTimeout = settings_.identityTimeout;
  return atproto::LexiconResolver(Txt(), Directory(), atproto::NewCurlHttpClient(http));
}

atproto::XrpcClient NetworkClients::Xrpc(std::string endpoint) const {
  return atproto::XrpcClient(std::move(endpoint), http_);
}

atproto::RepoDownloadOptions NetworkClients::RepoDownload() const {
  atproto::RepoDownloadOptions options;
  options.maxBytes = settings_.maxRepoSize;
  options.minAverageRate = settings_.downloadMinRate;
  options.rateWindow = settings_.downloadRateWindow;
  return options;
}

atproto::FileFetchOptions NetworkClients::BlobDownload() const {
  atproto::FileFetchOptions options;
  options.maxBytes = kMaxBlobBytes;
  options.minAverageRate = settings_.downloadMinRate;
  options.rateWindow = settings_.downloadRateWindow;
  return options;
}

FollowOptions NetworkClients::Follow(std::string id, RepoSnapshot::Ptr start,
                                     std::shared_ptr<atproto::WebSocketConnector> connector) const {
  FollowOptions options;
  options.id = std::move(id);
  options.start = std::move(start);
  options.connector = connector ? std::move(connector) : atproto::NewBeastWebSocketConnector();
  // Each lookup and download runs on the follow's thread with a copy of the settings.
  options.lookup = [clients = *this](const atproto::AtIdentifier& account,
                                     const atproto::CancelFn& cancelled) {
    return clients.Directory().LookupIdentifier(account, cancelled);
  };
  options.downloadTelling = [settings = settings_](const std::string& did,
                                                   const atproto::CancelFn& cancelled,
                                                   const FollowOptions::NoticeFn& notice) {
    FetchOptions fetch;
    fetch.cancelled = cancelled;
    fetch.notice = notice;
    return FetchRepoSnapshot(did, settings, fetch);
  };
  // Must come after downloadTelling is set, since the capture copies it at this point; holding a
  // copy also keeps the callback working once options is moved or destroyed. It passes an empty
  // notice, so both variants share one download path.
  options.download = [telling = options.downloadTelling](const std::string& did,
                                                         const atproto::CancelFn& cancelled) {
    return telling(did, cancelled, {});
  };
  return options;
}

Result<NetworkClients> NewNetworkClients(const ConfigStore& config) {
  auto settings = ReadSettings(config);
  if (!settings) return std::unexpected(settings.error());
  // The store is read once, above; a later change to it needs a new NetworkClients to take effect.
  return NetworkClients(std::move(*settings));
}

}  // namespace kelpo

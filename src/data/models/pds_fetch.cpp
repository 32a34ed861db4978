// NewPdsFromDid: resolve the account, download its repository into the data directory,
// unpack it. LoadPdsFromCar: the same snapshot from a repository file already on disk.
#include "data/models/pds_fetch.h"

#include "atproto/identity.h"
#include "atproto/xrpc.h"
#include "data/network_settings.h"
#include "data/repo_changes.h"
#include "helpers/path.h"
#include "platform/config/config_store.h"

namespace kelpo {

PdsFetchResult NewPdsFromDid(std::string_view id, const ConfigStore& config,
                             const std::function<bool()>& cancelled) {
  auto atId = atproto::ParseAtIdentifier(id);
  if (!atId) return {nullptr, std::unexpected(atId.error())};

  auto limits = ReadNetworkSettings(config);
  if (!limits) return {nullptr, std::unexpected(limits.error())};

  auto directory = atproto::DefaultDirectory(config.GetString("plc_host"), limits->identityTimeout);
  auto identity = directory.LookupIdentifier(*atId, cancelled);
  if (!identity) return {nullptr, std::unexpected(identity.error())};

  std::string endpoint = identity->GetServiceEndpoint("atproto_pds");
  if (endpoint.empty()) return {nullptr, Fail("no PDS endpoint for identity")};

  const std::string did = identity->did.String();
  std::string localPath = Path(config.GetString("data"), did + ".car");

  atproto::XrpcClient xrpc(endpoint, atproto::NewCurlHttpClient());
  atproto::RepoDownloadOptions download = limits->RepoDownload();
  download.cancelled = cancelled;
  std::shared_ptr<ChangesSinceLastLook> changes;
  download.validate = [&](const std::string& tempPath) -> Result<void> {
    changes = std::make_shared<ChangesSinceLastLook>(CompareWithEarlierCopy(localPath, tempPath));
    return {};
  };
  if (auto got = xrpc.GetRepo(identity->did, localPath, download); !got) {
    return {nullptr, std::unexpected(got.error())};
  }

  auto pds = std::make_shared<Pds>();
  pds->AtId = *atId;
  pds->Did = identity->did;
  pds->localPath = std::move(localPath);
  pds->RefreshTime = Clock::now();
  pds->sinceLastLook = std::move(changes);
  Result<void> status = pds->unpack();
  return {std::move(pds), std::move(status)};
}

PdsFetchResult LoadPdsFromCar(const std::string& path, const UnpackOptions& options) {
  auto pds = std::make_shared<Pds>();
  pds->localPath = path;
  pds->RefreshTime = Clock::now();
  if (auto r = pds->unpack(options); !r) return {nullptr, std::unexpected(r.error())};

  // The account is the one the commit names.
  const std::string& did = pds->Repository().Did();
  auto parsedDid = atproto::ParseDID(did);
  if (!parsedDid) return {nullptr, Wrap("error reading the commit's did", parsedDid.error())};
  auto atId = atproto::ParseAtIdentifier(did);
  if (!atId) return {nullptr, Wrap("error reading the commit's did", atId.error())};
  pds->Did = *parsedDid;
  pds->AtId = *atId;
  return {std::move(pds), {}};
}

}  // namespace kelpo

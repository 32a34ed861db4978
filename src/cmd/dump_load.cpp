// Loading dump's and lint's targets.
#include "cmd/dump_load.h"

#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"

namespace kelpo::cmd {

Result<std::shared_ptr<Pds>> LoadDumpTarget(const DumpTarget& target, ConfigStore& config,
                                            const UnpackOptions& unpack) {
  PdsFetchResult got;
  if (target.kind == DumpTarget::Kind::File) {
    auto settings = ReadFetchSettings(config);
    if (!settings) return std::unexpected(settings.error());
    got = LoadPdsFromCar(target.text, unpack, &*settings);
  } else {
    got = NewPdsFromDid(target.text, config);
  }
  if (!got.status) return std::unexpected(got.status.error());
  return got.pds;
}

Result<std::shared_ptr<const atproto::Repository>> LoadDumpRepository(const DumpTarget& target,
                                                                      ConfigStore& config,
                                                                      const UnpackOptions& unpack) {
  if (target.kind == DumpTarget::Kind::Account) {
    auto pds = LoadDumpTarget(target, config, unpack);
    if (!pds) return std::unexpected(pds.error());
    return (*pds)->SharedRepository();
  }
  auto repo = MapRepositoryFile(target.text, unpack);
  if (!repo) return std::unexpected(repo.error());
  if (auto did = atproto::ParseDID((*repo)->Did()); !did) {
    return Wrap("error reading the commit's did", did.error());
  }
  return repo;
}

}  // namespace kelpo::cmd

// Loading dump's and lint's targets.
#include "cmd/dump_load.h"

#include <iostream>

#include "cmd/fetch_notices.h"
#include "data/models/pds_fetch.h"

namespace kelpo::cmd {

// Turns a parsed target into loaded data, either a whole snapshot or just the repository.
// LoadDumpRepository goes through LoadDumpTarget for an account but maps a file itself, without
// building a snapshot. The unpack options reach files only; the fetch of an account is not given
// them.
Result<RepoSnapshot::Ptr> LoadDumpTarget(const DumpTarget& target, const Settings& settings,
                                         const UnpackOptions& unpack) {
  if (target.kind == DumpTarget::Kind::File) return RepoSnapshot::FromFile(target.text, unpack, &settings);
  return FetchRepoSnapshot(target.text, settings, FetchTellingOn(std::cerr));
}

Result<std::shared_ptr<const atproto::Repository>> LoadDumpRepository(const DumpTarget& target,
                                                                      const Settings& settings,
                                                                      const UnpackOptions& unpack) {
  if (target.kind == DumpTarget::Kind::Account) {
    auto pds = LoadDumpTarget(target, settings, unpack);
    if (!pds) return std::unexpected(pds.error());
    return (*pds)->SharedRepository();
  }
  auto repo = MapRepositoryFile(target.text, unpack);
  if (!repo) return std::unexpected(repo.error());
  // WriteJsonLines puts this DID into each record's URI, so a commit whose did is not one is
  // refused before any line is written.
  if (auto did = atproto::ParseDID((*repo)->Did()); !did) {
    return Wrap("error reading the commit's did", did.error());
  }
  return repo;
}

}  // namespace kelpo::cmd

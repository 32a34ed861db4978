// The `verify` sub-command: one repository, fetched or read from a file, verified end to
// end; prints the outcome's line and exits 0 only when everything, the signature
// included, verified.
#include "cmd/verify.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>

#include "atproto/repo/repo.h"
#include "cmd/error_line.h"
#include "cmd/fetch_notices.h"
#include "core/file.h"
#include "data/models/pds_fetch.h"
#include "data/models/pds_verify.h"
#include "data/network_clients.h"

namespace kelpo::cmd {
namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A repository file: loaded and verified here, so that a fault the snapshot would refuse
// (a missing record block) is still named in the line.
Result<atproto::RepoVerification> VerifyFile(const std::string& path, const NetworkClients& clients) {
  const uint64_t maxRepoSize = clients.GetSettings().maxRepoSize;
  const size_t limit = maxRepoSize == 0 ? SIZE_MAX : maxRepoSize;
  auto bytes = ReadRegularFile(path, limit);
  if (!bytes) return Wrap("error opening local car", bytes.error());
  auto repo = atproto::LoadRepositoryFromCar(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!repo) return Wrap("error loading repo from car", repo.error());
  auto directory = clients.Directory();
  return VerifyRepositoryFile(*repo, directory, {});
}

}  // namespace

void RegisterVerify(CLI::App& root, Commands& commands) {
  CLI::App* verify = root.add_subcommand(
      "verify", "Verify a repository end to end: a handle, a DID or the path of a CAR file");
  auto target = std::make_shared<std::string>();
  verify->add_option("target", *target, "Handle, DID or path of a .car file")->required();

  commands.Add(verify, std::cerr, [target](ConfigStore&, const Settings& settings) {
    Result<atproto::RepoVerification> outcome = Fail("");
    if (IsFile(*target)) {
      outcome = VerifyFile(*target, NetworkClients(settings));
    } else {
      auto got = FetchRepoSnapshot(*target, settings, FetchTellingOn(std::cerr));
      if (!got) {
        outcome = std::unexpected(got.error());
      } else if (!(*got)->Verification()) {
        outcome = Fail("the repository was not verified");
      } else {
        outcome = *(*got)->Verification();
      }
    }
    if (!outcome) {
      PrintError(std::cerr, outcome.error().message);
      return 1;
    }
    std::cout << outcome->Line() << std::endl;
    return std::cout && outcome->Verified() ? 0 : 1;
  });
}

}  // namespace kelpo::cmd

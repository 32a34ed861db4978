// The `verify` sub-command: one repository, fetched or read from a file, verified end to
// end; prints the outcome's line and exits 0 only when everything, the signature
// included, verified.
#include "cmd/verify.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>

#include "atproto/identity/crypto.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_verify.h"
#include "cmd/dump_target.h"
#include "cmd/error_line.h"
#include "cmd/fetch_notices.h"
#include "core/file.h"
#include "data/models/pds_fetch.h"
#include "data/models/pds_verify.h"
#include "data/network_clients.h"

namespace kelpo::cmd {
namespace {

// A repository file: loaded and verified here, so that a fault the snapshot would refuse
// (a missing record block) is still named in the line. With a key, the signature is checked
// with it and nothing is resolved.
Result<atproto::RepoVerification> VerifyFile(const std::string& path, const NetworkClients& clients,
                                             const std::optional<atproto::PublicKey>& key) {
  const uint64_t maxRepoSize = clients.GetSettings().maxRepoSize;
  const size_t limit = maxRepoSize == 0 ? SIZE_MAX : maxRepoSize;
  auto bytes = ReadRegularFile(path, limit);
  if (!bytes) return Wrap("error opening local car", bytes.error());
  auto repo = atproto::LoadRepositoryFromCar(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!repo) return Wrap("error loading repo from car", repo.error());
  if (key) {
    atproto::SigningKeySource source;
    source.key = *key;
    return atproto::VerifyRepository(*repo, std::nullopt, source);
  }
  auto directory = clients.Directory();
  return VerifyRepositoryFile(*repo, directory, {});
}

// Checks a --key value while the command line is parsed.
std::string CheckDidKey(const std::string& text) {
  auto key = atproto::ParseDidKey(text);
  return key ? std::string() : "not a did:key (did:key:z...): " + key.error().message;
}

}  // namespace

void RegisterVerify(CLI::App& root, Commands& commands) {
  CLI::App* verify = root.add_subcommand(
      "verify", "Verify a repository end to end: a handle, a DID or the path of a CAR file");
  auto target = std::make_shared<std::string>();
  auto didKey = std::make_shared<std::string>();
  verify->add_option("--key", *didKey,
                     "Check the signature of a .car file with this key, offline, instead of "
                     "the key its DID's document names")
      ->type_name("DIDKEY")
      ->check(CLI::Validator(CheckDidKey, ""));
  verify->add_option("target", *target, "Handle, DID or path of a .car file")->required();

  commands.Add(verify, std::cerr, [target, didKey](ConfigStore&, const Settings& settings) {
    Result<atproto::RepoVerification> outcome = Fail("");
    // A path is told from a handle or a DID as dump tells it: a missing path or one that is
    // no regular file is said so, never looked up as a handle.
    auto parsed = ParseDumpTarget(*target);
    if (!parsed) {
      PrintError(std::cerr, parsed.error().message);
      return 1;
    }
    const bool isFile = parsed->kind == DumpTarget::Kind::File;
    if (!didKey->empty() && !isFile) {
      PrintError(std::cerr, "--key checks a repository file, and " + *target +
                                " is none (an account is checked with its own key)");
      return 1;
    }
    if (parsed->collection) {
      PrintError(std::cerr, "verify checks a whole account: give its handle or DID, not " + *target);
      return 1;
    }
    if (isFile) {
      if (auto file = OpenRegularFile(parsed->text); !file) {
        PrintError(std::cerr, file.error().message);
        return 1;
      }
      std::optional<atproto::PublicKey> key;
      if (!didKey->empty()) key = *atproto::ParseDidKey(*didKey);
      outcome = VerifyFile(parsed->text, NetworkClients(settings), key);
    } else {
      auto got = FetchRepoSnapshot(parsed->text, settings, FetchTellingOn(std::cerr));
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

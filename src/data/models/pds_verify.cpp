// Choosing the key for a verification and running it.
#include "data/models/pds_verify.h"

#include "core/mapped_file.h"

namespace kelpo {
namespace {

// Picks the signing key a repository is verified with and hands both to atproto::VerifyRepository.
// A missing key does not stop the verification: the reason travels in the SigningKeySource
// instead, and the outcome is judged afterwards. RefuseFailed turns anything short of verified
// into an error, for callers that must not keep such a repository.
atproto::SigningKeySource KeyOf(const atproto::Identity& identity) {
  auto key = identity.SigningKey();
  if (!key) return {std::nullopt, key.error().message, false};
  return {*key, "", false};
}

}  // namespace

Result<std::shared_ptr<const atproto::Repository>> LoadRepositoryFile(const std::string& path) {
  auto mapped = MapFile(path);
  if (!mapped) return std::unexpected(mapped.error());
  (*mapped)->WillRead();
  auto repo = atproto::LoadRepositoryFromCar(
      *mapped, (*mapped)->Bytes(), nullptr, (*mapped)->Releaser());
  if (!repo) return std::unexpected(repo.error());
  return std::make_shared<const atproto::Repository>(std::move(*repo));
}

atproto::RepoVerification VerifyFetchedRepository(const atproto::Repository& repo,
                                                  const atproto::Identity& identity,
                                                  ThreadPool* pool) {
  // The expected DID comes from the resolved account, not from the commit, so a commit naming
  // another account can be told apart.
  return atproto::VerifyRepository(repo, identity.did.String(), KeyOf(identity), pool);
}

atproto::RepoVerification VerifyRepositoryFile(const atproto::Repository& repo,
                                               atproto::Directory& directory,
                                               const atproto::CancelFn& cancelled,
                                               ThreadPool* pool) {
  atproto::SigningKeySource source;
  auto did = atproto::ParseDID(repo.Did());
  if (!did) {
    source.unavailable = "the commit's did is not a DID: " + did.error().message;
  } else {
    bool noAnswer = false;
    auto identity = directory.ResolveDID(*did, cancelled, &noAnswer);
    if (identity) {
      source = KeyOf(*identity);
    } else {
      source.unavailable = identity.error().message;
      // Set only from what the directory reported, so a lookup that was answered with a failure is
      // not taken for being offline.
      source.offline = noAnswer;
    }
  }
  // No expected DID is passed: the only one known here was read from this same commit, so
  // comparing them would prove nothing.
  return atproto::VerifyRepository(repo, std::nullopt, source, pool);
}

Result<void> RefuseFailed(const atproto::RepoVerification& verification) {
  if (verification.Verified()) return {};
  return Fail(ErrorKind::CheckFailed, "repository verification failed: " + verification.Line());
}

}  // namespace kelpo

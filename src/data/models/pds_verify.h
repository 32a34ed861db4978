// The verification step of every load: a fetched repository is checked against the
// account that was resolved, a repository file against the DID document of the DID its
// commit names (when the network answers).
#pragma once

#include <memory>
#include <string>

#include "atproto/net/http.h"
#include "atproto/identity/identity.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_verify.h"
#include "core/error.h"

namespace kelpo {

class ThreadPool;

// Maps and loads the repository file at `path` (every block's hash and the tree's order
// checked), as unpack does.
Result<std::shared_ptr<const atproto::Repository>> LoadRepositoryFile(const std::string& path);

// The commit must name `identity`'s DID; the signature is checked with its document's
// #atproto key.
atproto::RepoVerification VerifyFetchedRepository(const atproto::Repository& repo,
                                                  const atproto::Identity& identity,
                                                  ThreadPool* pool = nullptr);

// The key comes from the DID document of the commit's did, resolved through
// `directory`; when the network does not answer, the signature is "not checked
// (offline)" and the rest is still verified. The tree's checks run on `pool` when given.
atproto::RepoVerification VerifyRepositoryFile(const atproto::Repository& repo,
                                               atproto::Directory& directory,
                                               const atproto::CancelFn& cancelled,
                                               ThreadPool* pool = nullptr);

// Refuses a fetched repository that failed a check (another account's commit, an
// invalid signature, a malformed tree) or whose signature could not be checked (the DID
// document names no usable #atproto key): "repository verification failed: <line>".
// Only a repository file opened from disk may stay with its signature not checked.
Result<void> RefuseFailed(const atproto::RepoVerification& verification);

}  // namespace kelpo

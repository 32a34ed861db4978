// DownloadRepository: the one way an account's repository is downloaded into a file. With a
// copy from an earlier download at the file's place it asks the PDS only for what changed
// since that copy's revision and merges the answer with the copy (atproto/repo/repo_merge);
// the result is checked exactly as a complete download is, and when anything about that
// fails the whole repository is downloaded instead.
#pragma once

#include <optional>
#include <string>

#include "atproto/identity/identity.h"
#include "core/error.h"
#include "data/models/pds_fetch.h"

namespace kelpo {

// Downloads the repository of `identity` (resolved already) from the PDS its document names
// into `localPath`, which is replaced only by a repository that passed CheckDownload: the
// commit names the account and is signed with its key, every block hashes to its CID, the
// whole tree and every record are there and decode. The snapshot returned maps the new file
// and holds the changes since the copy it replaced (`atId`: what the account was asked for
// by, the DID when absent).
//
// When `localPath` holds a repository of the same account, the PDS is asked with `since`
// set to its revision. An answer that holds the whole tree (a PDS that ignores `since`) is
// used as it is; else its blocks are laid over the copy's to make the new repository, which
// must then have a newer revision than the copy (or be the very same commit). An answer with an
// error, or a result that fails any check (a block missing, a bad signature, another
// account's commit, a revision not newer), is followed by a download of the whole
// repository, and `options.notice` is told why. The copy stays byte for byte until a good
// repository replaces it. A cancelled load and a network that does not answer end the
// download with their error, without a second try.
// Errors: "no PDS endpoint for identity", the download's, CheckDownload's.
Result<RepoSnapshot::Ptr> DownloadRepository(const atproto::Identity& identity,
                                             const std::optional<atproto::AtIdentifier>& atId,
                                             const std::string& localPath,
                                             const FetchSettings& settings,
                                             const FetchOptions& options = {});

}  // namespace kelpo

// Downloading one blob of an account (com.atproto.sync.getBlob) into the data directory as
// <data>/blobs/<did>/<cid>, kept only when its bytes hash to the CID.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "atproto/net/http.h"
#include "atproto/identity/syntax.h"
#include "core/error.h"

namespace kelpo {

class NetworkClients;

// Larger answers are refused (the largest blobs servers take are videos of 100 MB).
inline constexpr size_t kMaxBlobBytes = 128u << 20;

// A CID typed by the user, parsed and in its canonical text form; only SHA-256 CIDs, whose
// bytes can be checked, are accepted. Errors: "invalid CID <text>: <cause>",
// "unsupported CID <text>: only SHA-256 CIDs can be checked".
Result<atproto::Cid> ParseBlobCid(std::string_view text);

// Whether `bytes` are the content `cid` names (their SHA-256 digest is the CID's).
bool BlobMatchesCid(std::string_view bytes, const atproto::Cid& cid);

// Whether the regular file at `path` holds the content `cid` names, read in pieces (a file
// larger than kMaxBlobBytes does not). Errors: the file's ("no such file: <path>", ...).
Result<bool> FileMatchesCid(const std::string& path, const atproto::Cid& cid);

// One blob fetched into a file the caller names.
struct BlobFetch {
  std::string endpoint;     // the account's PDS
  std::string destination;  // created or replaced only by bytes that hash to the CID
  atproto::CancelFn cancelled;
  // Told the bytes received so far; called on the transfer's thread.
  std::function<void(uint64_t received)> progress;
};

// Fetches blob `cid` of `did` from `fetch.endpoint` with the clients' blob limits into
// `fetch.destination` by way of a temporary file beside it, hashed while it arrives and
// renamed into place only when it matches. Returns the blob's size. Errors as DownloadBlob's
// (a blob the PDS does not have is NotFound, one that does not match CheckFailed).
Result<size_t> FetchBlobToFile(const NetworkClients& clients, const atproto::DID& did,
                               const atproto::Cid& cid, const BlobFetch& fetch);

struct BlobDownload {
  std::string path;  // where the blob was saved
  size_t size = 0;
};

// Resolves `did` to its PDS (the DID document's "atproto_pds" endpoint, asked of the
// clients' identity directory), fetches the blob with the clients' download limits (at most
// kMaxBlobBytes; the minimum average rate of download_min_rate over download_rate_window)
// and writes it under the data directory by way of a temporary file. Safe to run on any
// thread. Nothing but the folders is left on disk when the download, the check or the write
// fails. Errors: "error resolving <did>: <cause>", "no PDS endpoint for <did>", "error
// downloading blob <cid>: <cause>" (a rate too low: "... blob download stopped: less than
// <n> bytes/s on average over <w> s (download_min_rate, download_rate_window)"), "blob <cid>
// does not match its CID (<n> bytes received); nothing saved", "error saving blob: <cause>".
Result<BlobDownload> DownloadBlob(const NetworkClients& clients, const atproto::DID& did,
                                  const atproto::Cid& cid, const atproto::CancelFn& cancelled);
// The same with the default settings but the data directory and the PLC directory.
Result<BlobDownload> DownloadBlob(const std::string& dataDir, const std::string& plcHost,
                                  const atproto::DID& did,
                                  const atproto::Cid& cid, const atproto::CancelFn& cancelled);

}  // namespace kelpo

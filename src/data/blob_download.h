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

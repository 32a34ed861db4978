// LoadBlobPicture: the saved copy or a download, the CID check, the decode.
#include "data/images/blob_picture.h"

#include <algorithm>

#include "core/file.h"
#include "data/blob_download.h"
#include "data/network_clients.h"
#include "helpers/path.h"

namespace kelpo {

std::string SavedBlobPath(const std::string& dataDir, const atproto::DID& did, const atproto::Cid& cid) {
  return Path(dataDir, "blobs", did.String(), cid.String());
}

Result<BlobPicture> LoadBlobPicture(const NetworkClients& clients, const atproto::DID& did,
                                    const atproto::Cid& cid, const atproto::CancelFn& cancelled,
                                    const ImageLimits& limits) {
  const size_t maxBytes = std::min(limits.maxBytes, kMaxBlobBytes);
  BlobPicture out;
  // A saved copy counts only while it is the content the CID names.
  auto bytes = ReadRegularFile(SavedBlobPath(clients.GetSettings().dataDir, did, cid), maxBytes);
  out.savedCopy = bytes && BlobMatchesCid(*bytes, cid);
  if (!out.savedCopy) {
    auto saved = DownloadBlob(clients, did, cid, cancelled);
    if (!saved && bytes) {
      // Say why the copy on this machine was not used.
      return Wrap("the saved copy of blob " + cid.String() + " does not match its CID, and downloading it again failed",
                  saved.error());
    }
    if (!saved) return std::unexpected(saved.error());
    bytes = ReadRegularFile(saved->path, maxBytes);
    if (!bytes) return Wrap("error reading blob " + cid.String(), bytes.error());
    if (!BlobMatchesCid(*bytes, cid)) {
      return Fail(ErrorKind::CheckFailed, "blob " + cid.String() + " does not match its CID");
    }
  }
  out.bytes = bytes->size();
  out.format = SniffImageFormat(*bytes);
  auto image = DecodeImage(*bytes, limits);
  if (!image) return std::unexpected(image.error());
  out.image = std::move(*image);
  return out;
}

}  // namespace kelpo

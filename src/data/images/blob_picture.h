// A blob's picture: its bytes from the saved copy under the data directory (when that copy
// still hashes to the CID) or downloaded as `saveblob` downloads them (which saves them),
// checked against the CID, then decoded with the picture limits. For a background job.
#pragma once

#include <string>

#include "atproto/encoding/cid.h"
#include "atproto/identity/syntax.h"
#include "atproto/net/http.h"
#include "core/error.h"
#include "core/rgba_image.h"
#include "data/images/image_decode.h"

namespace kelpo {

class NetworkClients;

struct BlobPicture {
  RgbaImage image;
  ImageFormat format = ImageFormat::Unknown;
  size_t bytes = 0;       // the blob's size
  bool savedCopy = false; // read from the data directory, not downloaded
};

// Where `saveblob` keeps the blob `cid` of `did`.
std::string SavedBlobPath(const std::string& dataDir, const atproto::DID& did, const atproto::Cid& cid);

// Errors: DownloadBlob's, and DecodeImage's.
Result<BlobPicture> LoadBlobPicture(const NetworkClients& clients, const atproto::DID& did,
                                    const atproto::Cid& cid, const atproto::CancelFn& cancelled,
                                    const ImageLimits& limits = {});

}  // namespace kelpo

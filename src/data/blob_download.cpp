// Blob download: resolve, fetch into memory, check against the CID, write by way of a
// temporary file renamed into place.
#include "data/blob_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "atproto/identity/identity.h"
#include "atproto/net/xrpc.h"
#include "core/file.h"
#include "helpers/path.h"

namespace kelpo {

namespace {

std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Result<void> MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(ErrorKind::Io, "mkdir " + path + ": not a directory");
  }
  return Fail(ErrorKind::Io, "mkdir " + path + ": " + ErrnoText(errno));
}

// Writes `bytes` to `dest` through a temporary file in the same folder.
Result<void> WriteAtomically(const std::string& dest, std::string_view bytes) {
  std::string temp = dest + ".part-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Fail(ErrorKind::Io, "create " + temp + ": " + ErrnoText(errno));
  UniqueFd owned(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return Fail(ErrorKind::Io, "write " + temp + ": " + ErrnoText(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(ErrorKind::Io, "write " + temp + ": " + ErrnoText(err));
  }
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return Fail(ErrorKind::Io, "rename " + temp + ": " + ErrnoText(err));
  }
  return {};
}

}  // namespace

Result<atproto::Cid> ParseBlobCid(std::string_view text) {
  auto cid = atproto::Cid::Parse(text);
  if (!cid) return Wrap("invalid CID " + std::string(text), cid.error());
  if (cid->HashCode() != atproto::kHashSha256 || cid->Digest().size() != 32) {
    return Fail("unsupported CID " + std::string(text) + ": only SHA-256 CIDs can be checked");
  }
  return cid;
}

bool BlobMatchesCid(std::string_view bytes, const atproto::Cid& cid) {
  const atproto::Cid got = atproto::Cid::Sha256(atproto::kCodecRaw, AsBytes(bytes));
  const auto a = got.Digest();
  const auto b = cid.Digest();
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<BlobDownload> DownloadBlob(const std::string& dataDir, const std::string& plcHost,
                                  const atproto::DID& did,
                                  const atproto::Cid& cid, const atproto::CancelFn& cancelled) {
  const std::string cidText = cid.String();

  auto directory = atproto::DefaultDirectory(plcHost);
  auto identity = directory.ResolveDID(did, cancelled);
  if (!identity) return Wrap("error resolving " + did.String(), identity.error());
  const std::string endpoint = identity->GetServiceEndpoint("atproto_pds");
  if (endpoint.empty()) return Fail(ErrorKind::NotFound, "no PDS endpoint for " + did.String());

  atproto::XrpcClient xrpc(endpoint, atproto::NewCurlHttpClient());
  auto body = xrpc.Query("com.atproto.sync.getBlob", {{"did", did.String()}, {"cid", cidText}},
                         cancelled, kMaxBlobBytes);
  if (!body) return Wrap("error downloading blob " + cidText, body.error());
  if (!BlobMatchesCid(*body, cid)) {
    return Fail(ErrorKind::CheckFailed, "blob " + cidText + " does not match its CID (" +
                                            std::to_string(body->size()) +
                                            " bytes received); nothing saved");
  }

  // The DID and the CID were parsed, so neither holds a "/" or is a dot name; the CID is
  // written in its canonical form.
  const std::string blobs = Path(dataDir, "blobs");
  const std::string folder = Path(blobs, did.String());
  const std::string dest = Path(folder, cidText);
  for (const std::string& dir : {blobs, folder}) {
    if (auto made = MakeDirectory(dir); !made) return Wrap("error saving blob", made.error());
  }
  if (auto written = WriteAtomically(dest, *body); !written) {
    return Wrap("error saving blob", written.error());
  }
  return BlobDownload{dest, body->size()};
}

}  // namespace kelpo

// Blob download: resolve, stream into a temporary file, check against the CID, rename it
// into place.
#include "data/blob_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "atproto/encoding/sha256.h"
#include "atproto/identity/identity.h"
#include "atproto/net/xrpc.h"
#include "core/file.h"
#include "data/network_clients.h"
#include "helpers/path.h"

namespace kelpo {

namespace {

// Turns an account and a CID into a checked file on disk. DownloadBlob resolves the DID to its PDS
// endpoint, makes the folders and hands a BlobFetch to FetchBlobToFile, which also serves callers
// that already know the endpoint and destination. There one running hash is shared by two
// callbacks: one feeds it the arriving pieces, the other finishes it and compares digests.
// BlobMatchesCid and FileMatchesCid make the same comparison for content already in memory or on
// disk.
std::span<const uint8_t> AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An existing path is accepted, so repeated or concurrent downloads can share folders; stat then
// tells a folder from a file of the same name. One level is made per call, so the parent must
// exist.
Result<void> MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(ErrorKind::Io, "mkdir " + path + ": not a directory");
  }
  return Fail(ErrorKind::Io, "mkdir " + path + ": " + ErrnoText(errno));
}

}  // namespace

Result<atproto::Cid> ParseBlobCid(std::string_view text) {
  auto cid = atproto::Cid::Parse(text);
  if (!cid) return Wrap("invalid CID " + std::string(text), cid.error());
  // The hash code does not fix the digest's length: a CID labelled SHA-256 with a 20-byte digest
  // is turned down here, because no computed 32-byte digest could ever equal it.
  if (cid->HashCode() != atproto::kHashSha256 || cid->Digest().size() != 32) {
    return Fail("unsupported CID " + std::string(text) + ": only SHA-256 CIDs can be checked");
  }
  return cid;
}

bool BlobMatchesCid(std::string_view bytes, const atproto::Cid& cid) {
  // The codec given here does not affect the answer, since the digests alone are compared.
  const atproto::Cid got = atproto::Cid::Sha256(atproto::kCodecRaw, AsBytes(bytes));
  const auto a = got.Digest();
  const auto b = cid.Digest();
  // The four-iterator form compares lengths too, so a digest of another length gives false instead
  // of a read past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<bool> FileMatchesCid(const std::string& path, const atproto::Cid& cid) {
  auto file = OpenRegularFile(path);
  if (!file) return std::unexpected(file.error());
  atproto::Sha256 sha;
  sha.Begin();
  std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(file->fd.Get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal can interrupt read before any byte arrives; trying again loses nothing.
      if (errno == EINTR) continue;
      return Fail(ErrorKindOfErrno(errno), "read " + path + ": " + ErrnoText(errno));
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    // Too large is an answer, not an error. A file of exactly 134217728 bytes is still hashed; one
    // byte more gives false without reading the rest.
    if (total > kMaxBlobBytes) return false;
    sha.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  const auto got = sha.Finish();
  const auto want = cid.Digest();
  return std::equal(got.begin(), got.end(), want.begin(), want.end());
}

Result<size_t> FetchBlobToFile(const NetworkClients& clients, const atproto::DID& did,
                               const atproto::Cid& cid, const BlobFetch& request) {
  using Kind = atproto::FileFetchError::Kind;
  const std::string cidText = cid.String();
  const atproto::XrpcClient xrpc = clients.Xrpc(request.endpoint);
  atproto::FileFetchOptions fetch = clients.BlobDownload();
  fetch.cancelled = request.cancelled;
  // Set only when the caller gave a function, because calling an empty std::function throws.
  if (request.progress) {
    fetch.progress = [&request](uint64_t received, std::optional<uint64_t>) {
      request.progress(received);
    };
  }
  // Hashed as the pieces arrive; the temporary file replaces the destination only when the
  // digest is the CID's.
  atproto::Sha256 sha;
  sha.Begin();
  size_t received = 0;
  fetch.inspect = [&](std::string_view piece) -> Result<void> {
    sha.Update(piece);
    received += piece.size();
    return Ok();
  };
  // The path argument goes unused: the digest comes from the pieces already hashed, so the file is
  // not read again.
  fetch.validate = [&](const std::string&) -> Result<void> {
    const auto got = sha.Finish();
    const auto want = cid.Digest();
    if (!std::equal(got.begin(), got.end(), want.begin(), want.end())) {
      return Fail(ErrorKind::CheckFailed, "blob " + cidText + " does not match its CID (" +
                                              std::to_string(received) + " bytes received); nothing saved");
    }
    return Ok();
  };
  auto response = clients.Http()->Download(
      xrpc.QueryURL("com.atproto.sync.getBlob", {{"did", did.String()}, {"cid", cidText}}),
      request.destination, fetch);
  if (!response) {
    const atproto::FileFetchError& e = response.error();
    // Each kind gets its own wording; a refusal keeps its error unchanged, without a prefix.
    switch (e.kind) {
      case Kind::Refused:
        return std::unexpected(e.error);
      case Kind::FileSystem:
        return Wrap("error saving blob", e.error);
      case Kind::TooLarge:
        return Fail(ErrorKind::CheckFailed, "error downloading blob " + cidText +
                                                ": request failed: response body exceeds " +
                                                std::to_string(kMaxBlobBytes) + " bytes");
      case Kind::TooSlow:
        return Fail(ErrorKind::TimedOut, "error downloading blob " + cidText + ": blob download stopped: " +
                    e.error.message + " (" + std::string(setting::kDownloadMinRate.name) + ", " +
                    std::string(setting::kDownloadRateWindow.name) + ")");
      // Leaves the switch for the general wrapping below it.
      case Kind::Transfer:
        break;
    }
    return Wrap("error downloading blob " + cidText, Wrap("request failed", e.error).error());
  }
  // A completed transfer can still carry an error status, which arrives as a response and not as a
  // FileFetchError.
  if (!response->Success()) {
    return Wrap("error downloading blob " + cidText, atproto::XrpcErrorFromResponse(*response));
  }
  return received;
}

Result<BlobDownload> DownloadBlob(const NetworkClients& clients, const atproto::DID& did,
                                  const atproto::Cid& cid, const atproto::CancelFn& cancelled) {
  const std::string cidText = cid.String();

  // Resolving comes before any folder is made, so a failed lookup leaves the disk untouched.
  auto identity = clients.Directory().ResolveDID(did, cancelled);
  if (!identity) return Wrap("error resolving " + did.String(), identity.error());
  const std::string endpoint = identity->GetServiceEndpoint("atproto_pds");
  if (endpoint.empty()) return Fail(ErrorKind::NotFound, "no PDS endpoint for " + did.String());

  // The DID and the CID were parsed, so neither holds a "/" or is a dot name; the CID is
  // written in its canonical form.
  const std::string blobs = Path(clients.GetSettings().dataDir, "blobs");
  const std::string folder = Path(blobs, did.String());
  const std::string dest = Path(folder, cidText);
  // Parent first, since MakeDirectory makes a single level.
  for (const std::string& dir : {blobs, folder}) {
    if (auto made = MakeDirectory(dir); !made) return Wrap("error saving blob", made.error());
  }

  BlobFetch fetch;
  fetch.endpoint = endpoint;
  fetch.destination = dest;
  fetch.cancelled = cancelled;
  auto size = FetchBlobToFile(clients, did, cid, fetch);
  // Passed on as it is, because FetchBlobToFile has already worded the error.
  if (!size) return std::unexpected(size.error());
  return BlobDownload{dest, *size};
}

Result<BlobDownload> DownloadBlob(const std::string& dataDir, const std::string& plcHost,
                                  const atproto::DID& did,
                                  const atproto::Cid& cid, const atproto::CancelFn& cancelled) {
  Settings settings;
  settings.dataDir = dataDir;
  // An empty host keeps the default from Settings.
  if (!plcHost.empty()) settings.plcHost = plcHost;
  // The temporary clients object lives until the full expression ends, which covers the whole
  // download.
  return DownloadBlob(NetworkClients(std::move(settings)), did, cid, cancelled);
}

}  // namespace kelpo

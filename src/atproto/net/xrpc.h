// XRPC queries against one host: GET <host>/xrpc/<method>?<params>, with the
// error answers of the protocol turned into error values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atproto/net/http.h"
#include "atproto/identity/syntax.h"
#include "core/error.h"

namespace kelpo::atproto {

using XrpcParams = std::vector<std::pair<std::string, std::string>>;

inline constexpr size_t kDefaultXrpcBodyLimit = 16 << 20;

// Defaults of the repository download limits (the max_repo_size,
// download_min_rate and download_rate_window settings).
inline constexpr uint64_t kDefaultMaxRepoSize = uint64_t{4} << 30;
inline constexpr uint64_t kDefaultMinDownloadRate = 1024;
inline constexpr std::chrono::seconds kDefaultDownloadRateWindow{60};

// How one repository download runs. The limits' error texts name the settings
// that set them.
struct RepoDownloadOptions {
  RepoDownloadOptions() = default;
  // Default limits and no checks beyond the header; what GetRepo's older form took.
  RepoDownloadOptions(CancelFn cancelledFn) : cancelled(std::move(cancelledFn)) {}

  // Asked while the download runs; true ends it with "request cancelled".
  CancelFn cancelled;
  // Bytes received so far and the total the server announced, when it did;
  // called on the downloading thread, often.
  std::function<void(uint64_t received, std::optional<uint64_t> total)> progress;
  // Checks the complete download (a temporary file next to the destination)
  // before it replaces the destination; its error is returned unchanged and
  // the destination stays as it was.
  std::function<Result<void>(const std::string& tempPath)> validate;
  // Largest repository accepted, in bytes (0: no limit).
  uint64_t maxBytes = kDefaultMaxRepoSize;
  // The download fails when fewer than minAverageRate * rateWindow bytes arrive
  // in a window of rateWindow (0 for either: no such rule).
  uint64_t minAverageRate = kDefaultMinDownloadRate;
  std::chrono::seconds rateWindow = kDefaultDownloadRateWindow;
  // When set, the revision of an earlier copy: the PDS is asked for what changed since
  // (getRepo's `since`). Its answer is still a CAR rooted at the newest commit, but may hold
  // only the blocks made after that revision, or, from a PDS that ignores the parameter, all.
  std::string since;
};

class XrpcClient {
 public:
  // `host` is a service endpoint such as "https://pds.example.com".
  XrpcClient(std::string host, std::shared_ptr<HttpClient> http);

  // The response body of a query. Errors read "XRPC ERROR <status>: <error>:
  // <message>" (with " (throttled until <time>)" when rate-limited), "XRPC
  // ERROR <status>" without an error body, and "request failed: <cause>" when
  // no answer arrived.
  Result<std::string> Query(std::string_view method, const XrpcParams& params,
                            const CancelFn& cancelled, size_t maxBodyBytes = kDefaultXrpcBodyLimit);

  // com.atproto.sync.getRepo for `did`, the CAR body streamed into
  // `destinationFile`, which is replaced only once the body is complete and has
  // passed `validate`. The CAR header is checked as soon as it has arrived, so
  // a body that is no CAR stops at once ("not a repository: <cause>"). Errors
  // as for Query; a local file failure and a validate error are passed on with
  // their own text; the limits fail with "repository download stopped: ...".
  Result<void> GetRepo(const DID& did, const std::filesystem::path& destinationFile,
                       const RepoDownloadOptions& options);

  // The full request URL of a query.
  std::string QueryURL(std::string_view method, const XrpcParams& params) const;

 private:
  std::string host_;
  std::shared_ptr<HttpClient> http_;
};

// The error value for an answer with a non-success status; its kind is the status's
// (ErrorKindOfHttpStatus), NotFound also for the protocol's RecordNotFound, RepoNotFound,
// BlobNotFound and HandleNotFound.
Error XrpcErrorFromResponse(const HttpResponse& response);

}  // namespace kelpo::atproto

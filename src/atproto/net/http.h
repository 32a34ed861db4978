// A small HTTP GET client: answers into memory with a size limit, or streamed
// into a file that only appears once the transfer is complete and checked. Every
// request has a connect timeout, aborts when the transfer stalls, can have an
// overall deadline, and can be cancelled.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kelpo::atproto {

// Polled while a request runs; returning true stops it with kCancelledText (of kind
// ErrorKind::Cancelled).
using CancelFn = std::function<bool()>;

inline constexpr std::string_view kCancelledText = "request cancelled";

// The error a cancelled request ends with.
inline std::unexpected<Error> FailCancelled() {
  return Fail(ErrorKind::Cancelled, std::string(kCancelledText));
}

// The kind of a transfer that libcurl ended with `code` (a CURLcode): no answer at all
// (the host not resolved, not connected, the connection lost) is Unreachable, a time limit
// TimedOut, a refused certificate CheckFailed, a malformed URL InvalidInput.
ErrorKind ErrorKindOfTransfer(int code);
// The kind of an answer with a non-success HTTP status: 404 and 410 NotFound, 400 and 422
// InvalidInput, 408 and 504 TimedOut, 401 and 403 CheckFailed, any other Other.
ErrorKind ErrorKindOfHttpStatus(long status);

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer is aborted when it moves fewer than lowSpeedBytes per second
  // for lowSpeedTime (waiting for the answer counts as no movement).
  long lowSpeedBytes = 1;
  std::chrono::seconds lowSpeedTime{60};
  // The whole request, connecting included, ends after this long (0: no deadline).
  std::chrono::milliseconds totalTimeout{0};
  long maxRedirects = 5;
  // Answers with a non-success status keep at most this much of their body.
  size_t maxErrorBodyBytes = 64 * 1024;
  // Response headers beyond this total fail the request.
  size_t maxHeaderBytes = 256 * 1024;
  std::string userAgent = "kelpo";
};

struct HttpResponse {
  long status = 0;
  // Header names in lower case, in the order received (final answer only).
  std::vector<std::pair<std::string, std::string>> headers;
  // The body; for a successful GetToFile it stays empty.
  std::string body;

  bool Success() const { return status >= 200 && status < 300; }
  // The first header of that name (any case), if present.
  std::optional<std::string> Header(std::string_view name) const;
};

// Limits and hooks of one download into a file.
struct FileFetchOptions {
  CancelFn cancelled;
  // Told the success body's bytes received so far and the total the server
  // announced (Content-Length), when it did; called on the transfer's thread.
  std::function<void(uint64_t received, std::optional<uint64_t> total)> progress;
  // Given each piece of the success body before it is written; an error stops
  // the transfer at once (Kind::Refused, with that error's text).
  std::function<Result<void>(std::string_view piece)> inspect;
  // Given the path of the complete temporary file; only when it passes does the
  // file replace the destination (an error: Kind::Refused, with its text).
  std::function<Result<void>(const std::string& tempPath)> validate;
  // The success body may hold at most this many bytes (0: no limit); an answer
  // that announces more is refused before its body is read.
  uint64_t maxBytes = 0;
  // The transfer fails when fewer than minAverageRate * rateWindow bytes arrive
  // within a window of rateWindow (windows follow each other from the start;
  // waiting for the answer counts). 0 for either: no such rule.
  uint64_t minAverageRate = 0;
  std::chrono::seconds rateWindow{0};
};

// Why GetToFile failed. The text names the destination for a file failure; the error's
// kind is set as for Get (Io for the local file).
struct FileFetchError {
  enum class Kind {
    Transfer,    // no complete answer arrived
    FileSystem,  // the local file could not be made, written or renamed
    TooLarge,    // the body exceeded maxBytes
    TooSlow,     // the body arrived below minAverageRate
    Refused,     // inspect or validate said no
  };
  Error error;
  bool fileSystem = false;  // kind == FileSystem
  Kind kind = Kind::Transfer;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // GET into memory. A success body larger than maxBodyBytes fails the request.
  // An answer with any status is a response; only a transport failure is an error.
  virtual Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes,
                                   const CancelFn& cancelled) = 0;

  // GET with a success body written to `destination` (created or replaced,
  // mode 0666 less the umask) by way of a temporary file in the same folder,
  // ".<name>.<number>.part", locked while it is written and renamed into place
  // when complete and validated. A failed or refused transfer or a non-success
  // answer leaves no new file behind and touches no old file; a non-success
  // answer comes back with its body in memory. Temporary files of that naming
  // left by a download that died (unlocked, not just created) are removed first.
  virtual std::expected<HttpResponse, FileFetchError> Download(
      const std::string& url, const std::filesystem::path& destination,
      const FileFetchOptions& options) = 0;

  // Download with cancellation only.
  std::expected<HttpResponse, FileFetchError> GetToFile(const std::string& url,
                                                        const std::filesystem::path& destination,
                                                        const CancelFn& cancelled) {
    FileFetchOptions options;
    options.cancelled = cancelled;
    return Download(url, destination, options);
  }
};

// Removes the temporary files GetToFile left for `destination` when their
// download died: named ".<name>.<digits>.part", regular, not locked by a running
// download and not modified within `minAge`. Returns how many went.
size_t RemoveStaleTempFiles(const std::filesystem::path& destination,
                            std::chrono::seconds minAge = std::chrono::seconds(2));

// The libcurl client. Only http and https URLs are fetched; a redirect from
// https never leads to plain http.
std::shared_ptr<HttpClient> NewCurlHttpClient(HttpOptions options = {});

}  // namespace kelpo::atproto

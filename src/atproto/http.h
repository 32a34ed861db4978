// A small HTTP GET client: answers into memory with a size limit, or streamed
// into a file that only appears once the transfer is complete. Every request
// has a connect timeout, aborts when the transfer stalls, and can be cancelled.
#pragma once

#include <chrono>
#include <cstddef>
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

// Polled while a request runs; returning true stops it with kCancelledText.
using CancelFn = std::function<bool()>;

inline constexpr std::string_view kCancelledText = "request cancelled";

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{15000};
  // A transfer is aborted when it moves fewer than lowSpeedBytes per second
  // for lowSpeedTime (waiting for the answer counts as no movement).
  long lowSpeedBytes = 1;
  std::chrono::seconds lowSpeedTime{60};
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

// Why GetToFile failed: the local file (the text names the destination) or
// the transfer itself.
struct FileFetchError {
  Error error;
  bool fileSystem = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // GET into memory. A success body larger than maxBodyBytes fails the request.
  // An answer with any status is a response; only a transport failure is an error.
  virtual Result<HttpResponse> Get(const std::string& url, size_t maxBodyBytes,
                                   const CancelFn& cancelled) = 0;

  // GET with a success body written to `destination` (created or replaced,
  // mode 0666 less the umask) by way of a temporary file in the same folder
  // that is renamed into place when complete. A failed transfer or a
  // non-success answer leaves neither file behind and touches no old file;
  // the latter comes back with its body in memory.
  virtual std::expected<HttpResponse, FileFetchError> GetToFile(
      const std::string& url, const std::filesystem::path& destination,
      const CancelFn& cancelled) = 0;
};

// The libcurl client. Only http and https URLs are fetched; a redirect from
// https never leads to plain http.
std::shared_ptr<HttpClient> NewCurlHttpClient(HttpOptions options = {});

}  // namespace kelpo::atproto

// XRPC queries against one host: GET <host>/xrpc/<method>?<params>, with the
// error answers of the protocol turned into error values.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atproto/http.h"
#include "atproto/syntax.h"
#include "core/error.h"

namespace kelpo::atproto {

using XrpcParams = std::vector<std::pair<std::string, std::string>>;

inline constexpr size_t kDefaultXrpcBodyLimit = 16 << 20;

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
  // `destinationFile`, which appears only once complete. Errors as for Query;
  // a local file failure is passed on with its own text.
  Result<void> GetRepo(const DID& did, const std::filesystem::path& destinationFile,
                       const CancelFn& cancelled);

  // The full request URL of a query.
  std::string QueryURL(std::string_view method, const XrpcParams& params) const;

 private:
  std::string host_;
  std::shared_ptr<HttpClient> http_;
};

// The error value for an answer with a non-success status.
Error XrpcErrorFromResponse(const HttpResponse& response);

}  // namespace kelpo::atproto

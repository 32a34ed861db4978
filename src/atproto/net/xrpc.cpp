// XRPC query client and the mapping of error answers to error texts.
#include "atproto/net/xrpc.h"

#include "atproto/encoding/json_text.h"
#include "atproto/repo/car.h"
#include "core/time_text.h"
#include "core/utf8.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

namespace kelpo::atproto {
namespace {

// Builds XRPC query URLs, sends them through the shared HttpClient and turns the outcome into a
// Result. Query and GetRepo both take their URL from QueryURL; Query returns a body held in
// memory, while GetRepo streams it into a file and checks the CAR header as the pieces arrive. An
// answer with a non-success status goes through XrpcErrorFromResponse, which reads the JSON error
// body and, for status 429, the time at which the limit lifts.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// Accepts digits only, so a sign, a space or the date form of Retry-After gives nothing. The limit
// of 12 characters keeps the value within int64_t, so std::stoll cannot throw.
std::optional<int64_t> Seconds(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 12) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(*text);
}

// When a rate-limited answer says the limit lifts: RateLimit-Reset (Unix
// seconds), else Retry-After (seconds from now).
std::optional<std::string> ThrottledUntil(const HttpResponse& response) {
  if (auto reset = Seconds(response.Header("ratelimit-reset"))) return Rfc3339Utc(std::chrono::system_clock::time_point(std::chrono::seconds(*reset)));
  if (auto after = Seconds(response.Header("retry-after"))) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return Rfc3339Utc(std::chrono::system_clock::time_point(std::chrono::seconds(now + *after)));
  }
  return std::nullopt;
}

}  // namespace

// Starts from the status alone and adds detail when the body is an object with a non-empty string
// `error`; `message` is read only in that case. Status 400 with error RepoNotFound and message
// "gone" gives kind NotFound and "XRPC ERROR 400: RepoNotFound: gone".
Error XrpcErrorFromResponse(const HttpResponse& response) {
  std::string text = "XRPC ERROR " + std::to_string(response.status);
  ErrorKind kind = ErrorKindOfHttpStatus(response.status);
  // An answer nested too deeply holds no error name worth reading.
  auto parsed = ParseJson(response.body);
  // A body that does not parse becomes a JSON null, which is no object, so an HTML error page
  // leaves just the status in the text.
  const nlohmann::json body = parsed ? std::move(*parsed) : nlohmann::json();
  if (body.is_object()) {
    auto error = body.find("error");
    if (error != body.end() && error->is_string() && !error->get<std::string>().empty()) {
      // The protocol's names for an absent thing (answered with status 400).
      static constexpr std::string_view kNotFound[] = {"RecordNotFound", "RepoNotFound",
                                                       "BlobNotFound", "HandleNotFound"};
      const std::string& name = error->get_ref<const std::string&>();
      if (std::find(std::begin(kNotFound), std::end(kNotFound), name) != std::end(kNotFound)) {
        kind = ErrorKind::NotFound;
      }
      // The server's words are printed and logged: no control character of theirs goes on.
      text += ": " + ControlsReplaced(error->get<std::string>());
      auto message = body.find("message");
      if (message != body.end() && message->is_string() && !message->get<std::string>().empty()) {
        text += ": " + ControlsReplaced(message->get<std::string>());
      }
    }
  }
  if (response.status == 429) {
    if (auto until = ThrottledUntil(response)) text += " (throttled until " + *until + ")";
  }
  return Error(kind, std::move(text));
}

// Trailing slashes go because QueryURL adds "/xrpc/" itself and would otherwise produce a double
// slash.
XrpcClient::XrpcClient(std::string host, std::shared_ptr<HttpClient> http)
    : host_(std::move(host)), http_(std::move(http)) {
  while (!host_.empty() && host_.back() == '/') host_.pop_back();
}

// Parameters keep their order and may repeat a name. Names and values are percent-encoded but
// `method` is not: did = "did:plc:x" becomes "?did=did%3Aplc%3Ax".
std::string XrpcClient::QueryURL(std::string_view method, const XrpcParams& params) const {
  std::string url = host_ + "/xrpc/" + std::string(method);
  char separator = '?';
  for (const auto& [name, value] : params) {
    url += separator;
    url += PercentEncode(name) + "=" + PercentEncode(value);
    separator = '&';
  }
  return url;
}

Result<std::string> XrpcClient::Query(std::string_view method, const XrpcParams& params,
                                      const CancelFn& cancelled, size_t maxBodyBytes) {
  // The name enters the URL path unencoded, so one that is not an NSID is turned down before a
  // request is made.
  if (!ParseNSID(method)) {
    return Fail(ErrorKind::InvalidInput, "invalid XRPC method name: " + std::string(method));
  }
  auto response = http_->Get(QueryURL(method, params), maxBodyBytes, cancelled);
  if (!response) return Wrap("request failed", response.error());
  if (!response->Success()) return std::unexpected(XrpcErrorFromResponse(*response));
  return std::move(response->body);
}

Result<void> XrpcClient::GetRepo(const DID& did, const std::filesystem::path& destinationFile,
                                 const RepoDownloadOptions& options) {
  using Kind = FileFetchError::Kind;
  // One check spans the whole download, since the header may be split across pieces. The hooks
  // below hold it by reference and must not outlive this call.
  CarHeaderCheck header;
  FileFetchOptions fetch;
  fetch.cancelled = options.cancelled;
  fetch.progress = options.progress;
  fetch.validate = [&](const std::string& tempPath) -> Result<void> {
    // Inspect sees single pieces and cannot tell that the body has ended, so the header check is
    // concluded here, before the caller's validate runs.
    if (auto complete = header.Finish(); !complete) {
      return Wrap("not a repository", complete.error());
    }
    return options.validate ? options.validate(tempPath) : Ok();
  };
  fetch.maxBytes = options.maxBytes;
  fetch.minAverageRate = options.minAverageRate;
  fetch.rateWindow = options.rateWindow;
  fetch.inspect = [&header](std::string_view piece) -> Result<void> {
    if (auto seen = header.Feed(piece); !seen) return Wrap("not a repository", seen.error());
    return Ok();
  };
  XrpcParams params{{"did", did.String()}};
  if (!options.since.empty()) params.emplace_back("since", options.since);
  auto response = http_->Download(QueryURL("com.atproto.sync.getRepo", params), destinationFile, fetch);
  if (!response) {
    const FileFetchError& e = response.error();
    // FileSystem and Refused errors already carry their own text and pass unchanged. The two
    // limits get a text naming their settings, and Transfer falls out of the switch to the same
    // wrapping as in Query.
    switch (e.kind) {
      case Kind::FileSystem:
      case Kind::Refused:
        return std::unexpected(e.error);
      case Kind::TooLarge:
        return Fail(ErrorKind::CheckFailed,
                    "repository download stopped: larger than max_repo_size (" +
                    std::to_string(options.maxBytes) + " bytes)");
      case Kind::TooSlow:
        return Fail(ErrorKind::TimedOut, "repository download stopped: " + e.error.message +
                    " (download_min_rate, download_rate_window)");
      case Kind::Transfer:
        break;
    }
    return Wrap("request failed", e.error);
  }
  // A non-success status is not a Download error: the destination was left alone and the answer's
  // body is in memory for the error text.
  if (!response->Success()) return std::unexpected(XrpcErrorFromResponse(*response));
  return Ok();
}

}  // namespace kelpo::atproto

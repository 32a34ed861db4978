// The WebSocket connector over Boost.Beast. All I/O runs asynchronously on an
// io_context owned by the stream and driven by the calling thread in short slices, so
// a cancellation request is noticed between slices without touching the socket from
// another thread.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <string>
#include <vector>
#include <variant>

#include "atproto/net/websocket.h"

namespace kelpo::atproto {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kSlice = std::chrono::milliseconds(100);

struct ParsedUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;
};

Result<ParsedUrl> ParseWsUrl(const std::string& url) {
  ParsedUrl out;
  std::string rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return Fail("not a ws:// or wss:// URL: " + url);
  }
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string::npos) return Fail("bad host in URL: " + url);
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return Fail("bad host in URL: " + url);
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Fail("bad host in URL: " + url);
      out.port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) out.port = authority.substr(colon + 1);
  }
  if (out.port.empty()) out.port = out.tls ? "443" : "80";
  if (out.host.empty() || out.port.empty() || out.port.size() > 5 ||
      out.port.find_first_not_of("0123456789") != std::string::npos || std::stoul(out.port) > 65535) {
    return Fail("bad host or port in URL: " + url);
  }
  return out;
}

std::string Describe(const beast::error_code& ec) {
  if (ec == ws::error::closed) return "the server closed the connection";
  if (ec == beast::error::timeout) return "no answer within the time limit";
  if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow) return "message larger than the limit";
  return ec.message();
}

// A time limit is TimedOut, a connection that could not be made or was lost Unreachable.
ErrorKind KindOf(const beast::error_code& ec) {
  if (ec == beast::error::timeout) return ErrorKind::TimedOut;
  if (ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
      ec == asio::error::network_unreachable || ec == asio::error::host_unreachable ||
      ec == asio::error::network_down || ec == asio::error::host_not_found ||
      ec == asio::error::host_not_found_try_again || ec == asio::error::timed_out ||
      ec == asio::error::broken_pipe || ec == asio::error::eof) {
    return ErrorKind::Unreachable;
  }
  return ErrorKind::Other;
}

using PlainStream = ws::stream<beast::tcp_stream>;
using TlsStream = ws::stream<beast::ssl_stream<beast::tcp_stream>>;

class BeastStream final : public WebSocketStream {
 public:
  explicit BeastStream(WebSocketOptions options) : options_(options), tls_(asio::ssl::context::tls_client) {}

  ~BeastStream() override {
    // Close without waiting for the peer; the io_context goes with us.
    std::visit([](auto& s) {
      if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
        beast::error_code ec;
        beast::get_lowest_layer(*s).socket().close(ec);
      }
    }, stream_);
  }

  Result<void> Open(const ParsedUrl& url, const CancelFn& cancelled) {
    std::vector<tcp::endpoint> endpoints;
    beast::error_code numeric;
    auto address = asio::ip::make_address(url.host, numeric);
    if (!numeric) {
      // An address needs no lookup.
      endpoints.emplace_back(address, static_cast<unsigned short>(std::stoul(url.port)));
    } else {
      tcp::resolver resolver(ioc_);
      std::optional<beast::error_code> done;
      resolver.async_resolve(url.host, url.port, [&](beast::error_code ec, tcp::resolver::results_type r) {
        for (const auto& entry : r) endpoints.push_back(entry.endpoint());
        done = ec;
      });
      if (auto ok = Drive(done, cancelled, options_.connectTimeout); !ok) {
        resolver.cancel();
        while (!done) {
          if (ioc_.stopped()) ioc_.restart();
          ioc_.run_for(kSlice);
        }
        return Wrap("resolve " + url.host, ok.error());
      }
      if (*done) return Fail(KindOf(*done), "resolve " + url.host + ": " + Describe(*done));
    }

    std::string hostHeader = url.host + ":" + url.port;
    if (url.tls) {
      tls_.set_default_verify_paths();
      if (!options_.extraCaFile.empty()) {
        beast::error_code ec;
        tls_.load_verify_file(options_.extraCaFile, ec);
        if (ec) return Fail("TLS: cannot read " + options_.extraCaFile + ": " + ec.message());
      }
      tls_.set_verify_mode(asio::ssl::verify_peer);
      tls_.set_verify_callback(asio::ssl::host_name_verification(url.host));
      auto s = std::make_unique<TlsStream>(ioc_, tls_);
      // The server name goes in the hello for a name, never for an address.
      if (numeric && !SSL_set_tlsext_host_name(s->next_layer().native_handle(), url.host.c_str())) {
        return Fail("TLS: cannot set the server name");
      }
      auto ok = Handshake(*s, endpoints, url, hostHeader, cancelled);
      if (!ok) return ok;
      stream_ = std::move(s);
    } else {
      auto s = std::make_unique<PlainStream>(ioc_);
      auto ok = Handshake(*s, endpoints, url, hostHeader, cancelled);
      if (!ok) return ok;
      stream_ = std::move(s);
    }
    return Ok();
  }

  Result<std::vector<uint8_t>> Read(const CancelFn& cancelled) override {
    return std::visit([&](auto& s) -> Result<std::vector<uint8_t>> {
      if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
        return Fail("not connected");
      } else {
        if (broken_) return Fail("the connection is closed");
        // Read frame by frame, so that an oversized message ends the connection at once
        // rather than after a closing handshake with a peer that may not answer.
        beast::flat_buffer buffer;
        std::optional<beast::error_code> done;
        for (;;) {
          done.reset();
          s->async_read_some(buffer, 64 * 1024, [&](beast::error_code ec, size_t) { done = ec; });
          auto ok = Drive(done, cancelled, std::nullopt);
          if (!ok || *done) break;
          if (buffer.size() > options_.maxMessageBytes) {
            broken_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(*s).socket().close(ignored);
            return Fail("message larger than the limit");
          }
          if (s->is_message_done()) break;
        }
        if (!done) {
          broken_ = true;
          beast::error_code ignored;
          beast::get_lowest_layer(*s).socket().close(ignored);
          // The aborted read must finish before its buffer goes.
          for (int i = 0; i < 50 && !done; ++i) {
            if (ioc_.stopped()) ioc_.restart();
            ioc_.run_for(kSlice);
          }
          return Fail(ErrorKind::Cancelled, "cancelled");
        }
        if (*done) {
          broken_ = true;
          return Fail(KindOf(*done), Describe(*done));
        }
        auto data = buffer.cdata();
        const auto* bytes = static_cast<const uint8_t*>(data.data());
        return std::vector<uint8_t>(bytes, bytes + data.size());
      }
    }, stream_);
  }

 private:
  // Runs the io_context until `done` is set, `cancelled` answers true or `limit` passes.
  Result<void> Drive(std::optional<beast::error_code>& done, const CancelFn& cancelled,
                     std::optional<std::chrono::milliseconds> limit) {
    auto start = std::chrono::steady_clock::now();
    while (!done) {
      if (cancelled && cancelled()) return Fail(ErrorKind::Cancelled, "cancelled");
      if (limit && std::chrono::steady_clock::now() - start > *limit) return Fail(ErrorKind::TimedOut, "no answer within the time limit");
      if (ioc_.stopped()) ioc_.restart();
      ioc_.run_for(kSlice);
    }
    return Ok();
  }

  template <class Stream>
  Result<void> Handshake(Stream& s, const std::vector<tcp::endpoint>& endpoints, const ParsedUrl& url,
                         const std::string& hostHeader, const CancelFn& cancelled) {
    auto& tcpStream = beast::get_lowest_layer(s);
    tcpStream.expires_after(options_.connectTimeout);
    std::optional<beast::error_code> done;
    tcpStream.async_connect(endpoints, [&](beast::error_code ec, tcp::endpoint) { done = ec; });
    if (auto ok = Drive(done, cancelled, std::nullopt); !ok) return ok;
    if (*done) return Fail(KindOf(*done), "connect to " + hostHeader + ": " + Describe(*done));
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      done.reset();
      s.next_layer().async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) { done = ec; });
      if (auto ok = Drive(done, cancelled, std::nullopt); !ok) return ok;
      if (*done) return Fail(KindOf(*done), "TLS handshake with " + url.host + ": " + Describe(*done));
    }
    tcpStream.expires_never();
    ws::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.connectTimeout;
    timeouts.idle_timeout = options_.idleTimeout;
    timeouts.keep_alive_pings = true;
    s.set_option(timeouts);
    s.read_message_max(0);  // Read enforces the limit itself
    s.binary(true);
    done.reset();
    ws::response_type response;
    s.async_handshake(response, hostHeader, url.target, [&](beast::error_code ec) { done = ec; });
    if (auto ok = Drive(done, cancelled, std::nullopt); !ok) return ok;
    if (*done) {
      std::string status = response.result_int() ? " (HTTP " + std::to_string(response.result_int()) + ")" : "";
      return Fail("WebSocket handshake with " + hostHeader + ": " + Describe(*done) + status);
    }
    return Ok();
  }

  WebSocketOptions options_;
  bool broken_ = false;  // after a failed or cancelled read
  asio::io_context ioc_;
  asio::ssl::context tls_;
  std::variant<std::monostate, std::unique_ptr<PlainStream>, std::unique_ptr<TlsStream>> stream_;
};

class BeastConnector final : public WebSocketConnector {
 public:
  explicit BeastConnector(WebSocketOptions options) : options_(options) {}

  Result<std::unique_ptr<WebSocketStream>> Connect(const std::string& url, const CancelFn& cancelled) override {
    auto parsed = ParseWsUrl(url);
    if (!parsed) return std::unexpected(parsed.error());
    auto stream = std::make_unique<BeastStream>(options_);
    if (auto ok = stream->Open(*parsed, cancelled); !ok) return std::unexpected(ok.error());
    return std::unique_ptr<WebSocketStream>(std::move(stream));
  }

 private:
  WebSocketOptions options_;
};

}  // namespace

std::shared_ptr<WebSocketConnector> NewBeastWebSocketConnector(WebSocketOptions options) {
  return std::make_shared<BeastConnector>(options);
}

}  // namespace kelpo::atproto

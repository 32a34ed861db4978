// The WebSocket connector over Boost.Beast's asynchronous model. Each stream has one I/O
// thread running an io_context of its own; the WebSocket belongs to a strand of it, and
// everything that touches it (resolving, connecting, the handshakes, reading, closing) runs
// there as a chain of completion handlers, never waiting on a timer of its own. Whole
// messages are read ahead into a bounded queue that the caller's Read takes from, so the
// next message arrives while the caller works on this one; a full queue pauses reading
// (TCP then holds the peer back) until the caller has taken some.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "atproto/net/websocket.h"

namespace kelpo::atproto {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;

// How often a caller waiting for a message asks its cancel function.
constexpr auto kCancelCheck = std::chrono::milliseconds(20);
// Messages read ahead at most (besides the byte budget: the message size limit).
constexpr size_t kQueuedMessages = 4096;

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

// The TCP layer under the WebSocket. Its own type selects the teardown below: when this
// client ends a connection (a message over the limit, a protocol fault, the peer's close)
// the socket is closed at once, instead of Beast's default of reading on until the peer
// closes, which a peer that keeps sending would never do.
class TcpLayer : public beast::tcp_stream {
 public:
  using beast::tcp_stream::tcp_stream;
};

template <class Handler>
void async_teardown(beast::role_type, TcpLayer& stream, Handler&& handler) {
  beast::error_code ec;
  stream.socket().close(ec);
  asio::post(stream.get_executor(), beast::bind_front_handler(std::forward<Handler>(handler), ec));
}

template <class Handler>
void async_teardown(beast::role_type role, beast::ssl_stream<TcpLayer>& stream, Handler&& handler) {
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

using PlainStream = ws::stream<TcpLayer>;
using TlsStream = ws::stream<beast::ssl_stream<TcpLayer>>;

// What the I/O thread and the caller share, under `mu`.
struct Shared {
  std::mutex mu;
  std::condition_variable changed;
  std::optional<Result<void>> opened;  // the outcome of connecting, once known
  std::deque<std::vector<uint8_t>> queue;
  size_t queuedBytes = 0;
  std::optional<Error> ended;  // why no message follows the queued ones
  bool readerPaused = false;         // the reader waits for room in the queue

  bool Full(size_t budget) const { return queue.size() >= kQueuedMessages || queuedBytes >= budget; }
};

// One connection, on the strand: the chain from resolving to reading.
class Session {
 public:
  virtual ~Session() = default;
  virtual void Start() = 0;
  // Reading again after a pause.
  virtual void Resume() = 0;
  // Closes the socket and ends whatever is under way.
  virtual void Stop() = 0;
};

template <class Stream>
class SessionOf final : public Session {
 public:
  SessionOf(Strand strand, asio::ssl::context* tls, Shared& shared, const WebSocketOptions& options,
            ParsedUrl url)
      : strand_(strand),
        tls_(tls),
        shared_(shared),
        options_(options),
        url_(std::move(url)),
        hostHeader_(url_.host + ":" + url_.port),
        resolver_(strand),
        resolveTimer_(strand) {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      ws_.emplace(strand, *tls_);
    } else {
      ws_.emplace(strand);
    }
  }

  void Start() override {
    beast::error_code numeric;
    auto address = asio::ip::make_address(url_.host, numeric);
    if (!numeric) {
      // An address needs no lookup.
      endpoints_.emplace_back(address, static_cast<unsigned short>(std::stoul(url_.port)));
      Connect();
      return;
    }
    busy_ = true;
    resolveTimer_.expires_after(options_.connectTimeout);
    resolveTimer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      resolveTimedOut_ = true;
      resolver_.cancel();
    });
    resolver_.async_resolve(url_.host, url_.port, [this](beast::error_code ec, tcp::resolver::results_type r) {
      busy_ = false;
      resolveTimer_.cancel();
      if (stopped_) return Finish();
      if (resolveTimedOut_) return Opened(Fail(ErrorKind::TimedOut, "resolve " + url_.host + ": no answer within the time limit"));
      if (ec) return Opened(Fail(KindOf(ec), "resolve " + url_.host + ": " + Describe(ec)));
      for (const auto& entry : r) endpoints_.push_back(entry.endpoint());
      Connect();
    });
  }

  void Resume() override {
    if (!stopped_ && !busy_) ReadNext();
  }

  void Stop() override {
    if (stopped_) return;
    stopped_ = true;
    resolver_.cancel();
    resolveTimer_.cancel();
    if (ws_) {
      beast::error_code ec;
      beast::get_lowest_layer(*ws_).socket().close(ec);
    }
    if (!busy_) Finish();
  }

 private:
  void Connect() {
    auto& tcpStream = beast::get_lowest_layer(*ws_);
    tcpStream.expires_after(options_.connectTimeout);
    busy_ = true;
    tcpStream.async_connect(endpoints_, [this](beast::error_code ec, tcp::endpoint) {
      busy_ = false;
      if (stopped_) return Finish();
      if (ec) return Opened(Fail(KindOf(ec), "connect to " + hostHeader_ + ": " + Describe(ec)));
      if constexpr (std::is_same_v<Stream, TlsStream>) {
        // The server name goes in the hello for a name, never for an address.
        beast::error_code numeric;
        (void)asio::ip::make_address(url_.host, numeric);
        if (numeric && !SSL_set_tlsext_host_name(ws_->next_layer().native_handle(), url_.host.c_str())) {
          return Opened(Fail("TLS: cannot set the server name"));
        }
        busy_ = true;
        ws_->next_layer().async_handshake(asio::ssl::stream_base::client, [this](beast::error_code tlsEc) {
          busy_ = false;
          if (stopped_) return Finish();
          if (tlsEc) return Opened(Fail(KindOf(tlsEc), "TLS handshake with " + url_.host + ": " + Describe(tlsEc)));
          Upgrade();
        });
      } else {
        Upgrade();
      }
    });
  }

  void Upgrade() {
    beast::get_lowest_layer(*ws_).expires_never();
    ws::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = options_.connectTimeout;
    timeouts.idle_timeout = options_.idleTimeout;
    timeouts.keep_alive_pings = true;
    ws_->set_option(timeouts);
    // Beast refuses a message as soon as a frame's header says it would pass the limit.
    ws_->read_message_max(options_.maxMessageBytes);
    ws_->binary(true);
    busy_ = true;
    ws_->async_handshake(response_, hostHeader_, url_.target, [this](beast::error_code ec) {
      busy_ = false;
      if (stopped_) return Finish();
      if (ec) {
        std::string status = response_.result_int() ? " (HTTP " + std::to_string(response_.result_int()) + ")" : "";
        return Opened(Fail("WebSocket handshake with " + hostHeader_ + ": " + Describe(ec) + status));
      }
      Opened(Ok());
      ReadNext();
    });
  }

  void ReadNext() {
    busy_ = true;
    ws_->async_read(buffer_, [this](beast::error_code ec, size_t) {
      busy_ = false;
      if (stopped_) return Finish();
      if (ec) return End(Error(KindOf(ec), Describe(ec)));
      auto data = buffer_.cdata();
      const auto* bytes = static_cast<const uint8_t*>(data.data());
      std::vector<uint8_t> message(bytes, bytes + data.size());
      buffer_.clear();
      bool full;
      {
        std::lock_guard lock(shared_.mu);
        shared_.queuedBytes += message.size();
        shared_.queue.push_back(std::move(message));
        full = shared_.Full(options_.maxMessageBytes);
        shared_.readerPaused = full;
      }
      shared_.changed.notify_all();
      if (!full) ReadNext();
    });
  }

  void Opened(Result<void> outcome) {
    const bool failed = !outcome;
    {
      std::lock_guard lock(shared_.mu);
      shared_.opened = std::move(outcome);
      if (failed) shared_.ended = Error("not connected");
    }
    shared_.changed.notify_all();
    if (failed) Stop();
  }

  void End(Error why) {
    {
      std::lock_guard lock(shared_.mu);
      if (!shared_.ended) shared_.ended = std::move(why);
    }
    shared_.changed.notify_all();
    Stop();
  }

  // Nothing is under way any more: the WebSocket goes, and its timers with it.
  void Finish() {
    ws_.reset();
    {
      std::lock_guard lock(shared_.mu);
      if (!shared_.opened) shared_.opened = Fail(ErrorKind::Cancelled, "cancelled");
      if (!shared_.ended) shared_.ended = Error("the connection is closed");
    }
    shared_.changed.notify_all();
  }

  Strand strand_;
  asio::ssl::context* tls_;
  Shared& shared_;
  const WebSocketOptions& options_;
  ParsedUrl url_;
  std::string hostHeader_;
  tcp::resolver resolver_;
  asio::steady_timer resolveTimer_;
  bool resolveTimedOut_ = false;
  std::vector<tcp::endpoint> endpoints_;
  std::optional<Stream> ws_;
  ws::response_type response_;
  beast::flat_buffer buffer_;
  bool busy_ = false;     // an operation of the chain is under way
  bool stopped_ = false;  // Stop was asked
};

class BeastStream final : public WebSocketStream {
 public:
  explicit BeastStream(WebSocketOptions options)
      : options_(options),
        tls_(asio::ssl::context::tls_client),
        strand_(asio::make_strand(ioc_)),
        work_(asio::make_work_guard(ioc_)) {}

  ~BeastStream() override {
    Close();
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }

  Result<void> Open(const ParsedUrl& url, const CancelFn& cancelled) {
    if (url.tls) {
      tls_.set_default_verify_paths();
      if (!options_.extraCaFile.empty()) {
        beast::error_code ec;
        tls_.load_verify_file(options_.extraCaFile, ec);
        if (ec) return Fail("TLS: cannot read " + options_.extraCaFile + ": " + ec.message());
      }
      tls_.set_verify_mode(asio::ssl::verify_peer);
      tls_.set_verify_callback(asio::ssl::host_name_verification(url.host));
      session_ = std::make_unique<SessionOf<TlsStream>>(strand_, &tls_, shared_, options_, url);
    } else {
      session_ = std::make_unique<SessionOf<PlainStream>>(strand_, nullptr, shared_, options_, url);
    }
    asio::post(strand_, [this] { session_->Start(); });
    thread_ = std::thread([this] { ioc_.run(); });
    std::unique_lock lock(shared_.mu);
    while (!shared_.opened) {
      if (cancelled && cancelled()) {
        lock.unlock();
        Close();
        return Fail(ErrorKind::Cancelled, "cancelled");
      }
      shared_.changed.wait_for(lock, kCancelCheck);
    }
    return *shared_.opened;
  }

  Result<std::vector<uint8_t>> Read(const CancelFn& cancelled) override {
    std::unique_lock lock(shared_.mu);
    for (;;) {
      if (closed_) return Fail("the connection is closed");
      if (!shared_.queue.empty()) {
        std::vector<uint8_t> message = std::move(shared_.queue.front());
        shared_.queue.pop_front();
        shared_.queuedBytes -= message.size();
        if (shared_.readerPaused && !shared_.Full(options_.maxMessageBytes)) {
          shared_.readerPaused = false;
          asio::post(strand_, [this] { session_->Resume(); });
        }
        return message;
      }
      if (shared_.ended) return std::unexpected(*shared_.ended);
      if (cancelled && cancelled()) {
        lock.unlock();
        Close();
        return Fail(ErrorKind::Cancelled, "cancelled");
      }
      shared_.changed.wait_for(lock, kCancelCheck);
    }
  }

  void Close() override {
    {
      std::lock_guard lock(shared_.mu);
      if (closed_) return;
      closed_ = true;
    }
    shared_.changed.notify_all();
    if (session_) asio::post(strand_, [this] { session_->Stop(); });
  }

 private:
  WebSocketOptions options_;
  asio::io_context ioc_;
  asio::ssl::context tls_;
  Strand strand_;
  Shared shared_;
  std::unique_ptr<Session> session_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  bool closed_ = false;  // under shared_.mu
  std::thread thread_;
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

// WebSocket clients behind a small interface, so tests can put a fake in place of
// the network: a connector opens a stream, a stream yields whole binary messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "atproto/net/http.h"
#include "core/error.h"

namespace kelpo::atproto {

struct WebSocketOptions {
  size_t maxMessageBytes = 8u << 20;
  std::chrono::milliseconds connectTimeout{15000};
  // Silence after which the connection counts as lost; pings keep a quiet one open.
  std::chrono::milliseconds idleTimeout{60000};
  // A PEM file of certificates to trust for wss besides the system's (empty: none).
  std::string extraCaFile;
};

class WebSocketStream {
 public:
  virtual ~WebSocketStream() = default;
  // The next message, as soon as it has arrived whole. An error when the peer closes or
  // fails, a message exceeds the size limit (said by its frame's header, before its
  // payload is read), the stream was closed, or `cancelled` (asked every few hundredths
  // of a second while waiting) answers true.
  virtual Result<std::vector<uint8_t>> Read(const CancelFn& cancelled) = 0;
  // Ends the stream at once, from any thread: a waiting Read returns, later ones fail.
  virtual void Close() = 0;
};

class WebSocketConnector {
 public:
  virtual ~WebSocketConnector() = default;
  // Opens `url` (ws:// or wss://; wss checks the server's certificate and host name).
  virtual Result<std::unique_ptr<WebSocketStream>> Connect(const std::string& url,
                                                           const CancelFn& cancelled) = 0;
};

// The connector the program uses (Boost.Beast over Asio, OpenSSL for wss).
std::shared_ptr<WebSocketConnector> NewBeastWebSocketConnector(WebSocketOptions options = {});

}  // namespace kelpo::atproto

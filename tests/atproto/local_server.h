// An in-process HTTP server on 127.0.0.1 for tests of the network code, plus
// small helpers for handlers that stall or trickle their answer.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kelpo::testing_support {

class LocalServer {
 public:
  LocalServer() : LocalServer([](httplib::Server&) {}) {}
  // With the routes `routes` registers before the server starts. Routes added later through
  // Http() are not ordered before a request that comes from another process (a child the test
  // runs), so such tests register theirs here.
  explicit LocalServer(const std::function<void(httplib::Server&)>& routes) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    routes(server_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~LocalServer() { Stop(); }
  // Ends every handler and the listening thread; an owner whose handlers read its other
  // members calls it before those go.
  void Stop() {
    released_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& Http() { return server_; }
  int Port() const { return port_; }
  std::string Url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // Blocks a handler until the server shuts down (or a safety limit passes).
  void Stall() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!released_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> released_{false};
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kelpo::testing_support

// A name server on 127.0.0.1 (UDP) for tests of TXT lookups: it answers the TXT records set
// for a name, "no such name" for any other, and can be turned hostile (silent, malformed,
// oversized, or answering first with another query's id).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelpo::testing {

class FakeDnsServer {
 public:
  enum class Turn {
    Answer,     // the records set, or "no such name"
    Silent,     // reads queries and answers nothing
    Malformed,  // an answer claiming records it does not hold
    Huge,       // an answer of more than 16 KiB
    StrayFirst, // a datagram with another id, then the true answer
    Truncated,  // the answer flagged as truncated
  };

  FakeDnsServer();
  ~FakeDnsServer();
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  // "127.0.0.1:<port>", for dns_server.
  std::string Address() const;
  // The TXT values of `name` (no trailing dot, any case).
  void SetTxt(const std::string& name, std::vector<std::string> values);
  void SetTurn(Turn turn) { turn_ = turn; }
  // How many queries arrived (a query sent again counts again), and for which names (lower
  // case, one entry per query).
  int Queries() const { return queries_.load(); }
  std::vector<std::string> AskedNames() const;
  // How many lookups asked: queries with different ids or names (a query sent again while
  // its answer is on the way counts once).
  int Lookups() const;

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Turn> turn_{Turn::Answer};
  std::atomic<int> queries_{0};
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>> records_;  // guarded by mu_
  std::vector<std::string> asked_;                             // guarded by mu_
  std::set<std::pair<int, std::string>> lookups_;              // guarded by mu_
  std::thread thread_;
};

}  // namespace kelpo::testing

// A PDS for one live account on 127.0.0.1, for tests of following: it is also the DID
// directory (the account's document names its key and this server), answers getRepo
// with the repository as it is now, and streams subscribeRepos events over a real
// WebSocket (Boost.Beast), replaying from a cursor. Tests push events, faulty ones
// included, and drop connections.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/live_repo.h"

namespace kelpo::testing {

class FakeLivePds {
 public:
  static constexpr const char* kDid = "did:plc:kelpolive222222222222222";
  static constexpr const char* kOtherDid = "did:plc:kelpoother22222222222222";

  FakeLivePds();
  ~FakeLivePds();
  FakeLivePds(const FakeLivePds&) = delete;
  FakeLivePds& operator=(const FakeLivePds&) = delete;

  // Base URL: the DID directory (for plc_host) and the PDS.
  std::string Url() const;
  // A handle outside the reserved names (its DNS and HTTPS lookups fail), for ClaimHandle.
  static constexpr const char* kResolvableHandle = "live.kelpo.test";
  // Makes `handle` the one the account's document claims (at first live.kelpo.example, a
  // reserved name whose lookups never leave the machine); from then on the server answers
  // com.atproto.identity.resolveHandle for it, as a handle resolver service does.
  void ClaimHandle(std::string handle);
  // The account's repository changes only through these, so getRepo sees whole commits.
  CommitEvent MakeCommit(const std::vector<LiveRepo::Change>& changes,
                         const atproto::testing::TestSigner& signer = FollowKey());
  std::string Rev() const;
  // A commit of `changes` made on a copy of the repository, which itself stays as it
  // is (a forgery, or a commit that never became the account's).
  CommitEvent OffRecordCommit(const std::vector<LiveRepo::Change>& changes,
                              const atproto::testing::TestSigner& signer);

  // Commits `changes` to the account and sends the event (numbered in order). Returns its seq.
  int64_t PushCommit(const std::vector<LiveRepo::Change>& changes);
  // Sends `event` as it is, numbered in order (faults made by hand).
  int64_t PushCommitEvent(CommitEvent event);
  // Sends a frame as it is; `seq`-less frames (info, errors) are sent but not replayed.
  void PushFrame(Bytes frame, std::optional<int64_t> seq = std::nullopt);
  int64_t NextSeq() { return ++seq_; }
  // Closes every open stream without a closing handshake.
  void DropConnections();

  // What a stream does once upgraded: hostile turns for tests of the client's defences.
  enum class StreamTurn {
    Events,       // sends the event history and what is pushed (the default)
    CloseAtOnce,  // closes the connection at once
    OneBadFrame,  // sends one message that is not an event frame, then closes
    RawBytes,     // writes the bytes set by SetRawBytes on the socket as they are, then
                  // holds the connection open until dropped (a hand-made frame header)
  };
  void SetStreamTurn(StreamTurn turn) { turn_ = turn; }
  void SetRawBytes(Bytes bytes);
  // Streams opened so far, and the cursor the latest one asked for (-1: none).
  int Connections() const { return connections_.load(); }
  int64_t LastCursor() const { return lastCursor_.load(); }
  int RepoRequests() const { return repoRequests_.load(); }
  // How a getRepo is answered instead of with the whole repository as it is now, for tests of
  // downloads of what changed since a revision (`since`: the request's, empty for none).
  struct RepoAnswer {
    int status = 200;
    Bytes body;
    std::string contentType = "application/vnd.ipld.car";
  };
  using RepoAnswerFn = std::function<std::optional<RepoAnswer>(const std::string& since)>;
  // Asked at each getRepo first; nothing from it: the whole repository (as without it).
  void SetRepoAnswer(RepoAnswerFn answer);
  // The `since` of each getRepo so far, in order (empty for a request without).
  std::vector<std::string> RepoSinces() const;
  // The whole repository as getRepo sends it now.
  Bytes RepoCar() const;
  // Waits until `n` streams were opened; false after `seconds`.
  bool WaitForConnections(int n, int seconds = 10) const;

 private:
  void Serve();
  void Handle(int fd);
  std::string ClaimedHandle() const;

  struct Sent {
    Bytes frame;
    std::optional<int64_t> seq;
  };

  LiveRepo repo_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::atomic<int64_t> seq_{0};
  std::atomic<int> connections_{0};
  std::atomic<int64_t> lastCursor_{-1};
  std::atomic<int> repoRequests_{0};
  std::atomic<StreamTurn> turn_{StreamTurn::Events};
  Bytes raw_;  // guarded by mu_
  RepoAnswerFn repoAnswer_;           // guarded by mu_
  std::vector<std::string> sinces_;  // guarded by mu_

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Sent> history_;  // guarded by mu_
  std::string handle_ = "live.kelpo.example";  // guarded by mu_
  uint64_t dropGeneration_ = 0;  // guarded by mu_
  bool stopping_ = false;        // guarded by mu_
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // guarded by mu_
};

}  // namespace kelpo::testing

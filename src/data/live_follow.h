// Following one account live: its PDS's event stream (com.atproto.sync.subscribeRepos)
// read on the follow's own thread, each commit of the account checked against the
// revision held before it is reported, and a fresh download whenever the chain cannot
// be continued (a refused commit, a gap, a lost connection). Reconnects from the last
// cursor after a pause that grows while no connection brings a valid event of the account,
// and downloads at most once per pause. Events of other accounts are passed over after
// reading their header and account.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/repo/commit_verifier.h"
#include "atproto/identity/crypto.h"
#include "atproto/identity/identity.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_event.h"
#include "atproto/net/websocket.h"
#include "core/backoff.h"
#include "core/error.h"
#include "data/models/live_tree_nodes.h"
#include "data/models/pds_fetch.h"

namespace kelpo {

// One verified commit with each operation's record rendered (empty for a delete), and the
// tree nodes the follow's commits wrote since its last download, this one's included.
struct FollowedCommit {
  atproto::VerifiedCommit verified;
  std::vector<std::string> recordJson;  // parallel to verified.ops
  std::shared_ptr<const LiveTreeNodes> treeNodes;
};

// Where a follow stands, for a status shown on screen.
struct FollowState {
  enum class Phase {
    Connecting,   // opening the event stream
    Live,         // reading the event stream
    Downloading,  // downloading the repository afresh
    Waiting,      // pausing before the next try (`retryAt`)
  };
  Phase phase = Phase::Connecting;
  // While waiting: when the next try starts, and whether it is a download (else a connection).
  std::chrono::steady_clock::time_point retryAt{};
  bool retryIsDownload = false;
};

// What a follow reports. Every call comes from the follow's thread.
class FollowListener {
 public:
  virtual ~FollowListener() = default;
  // The follow's phase changed.
  virtual void StateChanged(const FollowState&) {}
  // A line for people: connecting, reconnecting, refused commits, downloads.
  virtual void Note(const std::string& text) = 0;
  // A fresh snapshot the follow continues from (the first download or a resync).
  virtual void Snapshot(RepoSnapshot::Ptr snapshot, const std::string& reason) = 0;
  virtual void Commit(const FollowedCommit& commit) = 0;
  // `identity` is the account's document as looked up again, when that worked.
  virtual void IdentityChanged(const atproto::IdentityEvent& event,
                               const atproto::Identity* identity) = 0;
  virtual void AccountChanged(const atproto::AccountEvent& event) = 0;
};

struct FollowOptions {
  std::string id;               // handle or DID as typed
  RepoSnapshot::Ptr start;      // the snapshot to continue from; null: download first
  std::shared_ptr<atproto::WebSocketConnector> connector;
  // Looks the account up (handle or DID): its DID, PDS and signing key.
  std::function<Result<atproto::Identity>(const atproto::AtIdentifier&, const atproto::CancelFn&)> lookup;
  // Downloads the account's repository afresh (the program's load path).
  std::function<Result<RepoSnapshot::Ptr>(const std::string& did, const atproto::CancelFn&)> download;
  // The same, also given where to say what the download has to tell (FetchOptions::notice:
  // the follow notes it); used in place of `download` when set.
  using NoticeFn = std::function<void(const std::string& text)>;
  std::function<Result<RepoSnapshot::Ptr>(const std::string& did, const atproto::CancelFn&,
                                          const NoticeFn& notice)>
      downloadTelling;
  // The pause before trying again (connecting, downloading) grows from about the first to
  // the longest, and starts again from the first once an event of the account was valid.
  std::chrono::milliseconds firstBackoff{1000};
  std::chrono::milliseconds maxBackoff{60000};
};

// The subscribeRepos URL of a PDS endpoint (http -> ws, https -> wss), with the cursor.
Result<std::string> EventStreamUrl(const std::string& endpoint, std::optional<int64_t> cursor);

class LiveFollow {
 public:
  LiveFollow(FollowOptions options, FollowListener& listener);

  // Follows until `cancelled` answers true. Fails only when following cannot start
  // (the account cannot be looked up, has no PDS or no usable key).
  Result<void> Run(const atproto::CancelFn& cancelled);

 private:
  Result<void> Start(const atproto::CancelFn& cancelled);
  // Takes `pds` as the revision held; false (with a note) when it cannot be used.
  bool Adopt(const RepoSnapshot::Ptr& pds);
  // Downloads until it works or the follow is cancelled, a pause before each download but
  // the first since the last pause.
  void Resync(const std::string& reason, const atproto::CancelFn& cancelled);
  // Waits the next pause of the backoff (said as the state Waiting, the next try a download
  // or a connection); false when cancelled meanwhile.
  bool Pause(std::chrono::milliseconds pause, bool beforeDownload,
             const atproto::CancelFn& cancelled);
  void Tell(FollowState::Phase phase);
  // A valid event of the account came: the backoff starts again.
  void Proven();
  // Handles one message; false when the connection must be dropped.
  bool HandleMessage(std::span<const uint8_t> message, const atproto::CancelFn& cancelled);
  void HandleCommit(atproto::CommitEvent event, const atproto::CancelFn& cancelled);
  bool Sleep(std::chrono::milliseconds span, const atproto::CancelFn& cancelled);

  FollowOptions options_;
  FollowListener& listener_;
  atproto::DID did_;
  std::string endpoint_;
  std::optional<atproto::PublicKey> key_;
  std::optional<int64_t> cursor_;
  std::string host_;

  std::shared_ptr<const atproto::Repository> base_;  // the last download
  std::shared_ptr<LiveTreeNodes> nodes_ = std::make_shared<LiveTreeNodes>();  // since it
  std::optional<atproto::HeldRevision> held_;  // empty: no usable revision, resync due
  int ignored_ = 0;
  Backoff backoff_;
  bool downloadedSincePause_ = false;
  bool connected_ = false;  // a stream is open
};

}  // namespace kelpo

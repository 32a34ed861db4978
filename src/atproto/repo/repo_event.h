// Frames of a repository event stream (com.atproto.sync.subscribeRepos): a DAG-CBOR
// header {op, t} followed by a DAG-CBOR body, decoded strictly into one event.
// Members this client does not know are skipped; known ones must have their type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/mst_proof.h"
#include "core/error.h"

namespace kelpo::atproto {

// The stream's largest frame this client takes (the relay's limit on an event is
// a few megabytes; a too-big commit comes without blocks).
inline constexpr size_t kMaxEventFrameBytes = 8u << 20;

struct CommitEvent {
  int64_t seq = 0;
  std::string repo;  // DID
  Cid commit;
  std::string rev;
  std::optional<std::string> since;
  std::vector<uint8_t> blocks;  // a CAR holding the commit and the changed blocks
  std::vector<RepoOp> ops;
  std::optional<Cid> prevData;
  bool tooBig = false;
  std::string time;
};

struct SyncEvent {
  int64_t seq = 0;
  std::string did;
  std::vector<uint8_t> blocks;  // a CAR holding the commit
  std::string rev;
  std::string time;
};

struct IdentityEvent {
  int64_t seq = 0;
  std::string did;
  std::optional<std::string> handle;
  std::string time;
};

struct AccountEvent {
  int64_t seq = 0;
  std::string did;
  bool active = true;
  std::optional<std::string> status;
  std::string time;
};

struct InfoEvent {
  std::string name;  // "OutdatedCursor"
  std::optional<std::string> message;
};

// An error frame (op -1): the stream ends after it.
struct ErrorFrame {
  std::string error;  // "FutureCursor", "ConsumerTooSlow", ...
  std::optional<std::string> message;
};

// A message of a type this client does not handle.
struct UnknownEvent {
  std::string type;
  std::optional<int64_t> seq;
};

using RepoEvent =
    std::variant<CommitEvent, SyncEvent, IdentityEvent, AccountEvent, InfoEvent, ErrorFrame, UnknownEvent>;

// The sequence number an event carries, if any.
std::optional<int64_t> EventSeq(const RepoEvent& event);

// Decodes one binary WebSocket message. Errors read "event frame: <cause>".
Result<RepoEvent> DecodeRepoEventFrame(std::span<const uint8_t> frame);

// What a frame's header and the first members of its body say, read without decoding the
// rest: enough to pass over the events of other accounts.
struct RepoEventHead {
  int64_t op = 0;
  std::string type;              // "#commit", ... (empty in an error frame)
  std::optional<int64_t> seq;    // when the body has one before the account
  std::optional<std::string> account;  // a commit's `repo`, another event's `did`
};

// Reads the header and the body's members up to the account (`repo` of a #commit, `did` of
// #sync, #identity and #account) and its `seq`; nothing beyond. A frame of another type has
// no account. An error when what is read is malformed; DecodeRepoEventFrame says why.
Result<RepoEventHead> PeekRepoEventFrame(std::span<const uint8_t> frame);

}  // namespace kelpo::atproto

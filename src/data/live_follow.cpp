// The follow loop: connect, read, check, report; download again when the chain breaks.
#include "data/live_follow.h"

#include <cstdio>
#include <thread>
#include <variant>

#include "atproto/encoding/data_model_json.h"
#include "data/models/live_overlay.h"

namespace kelpo {

using namespace std::chrono_literals;

namespace {

// A pause in seconds for people: "48", "2.5", "0.25".
std::string SecondsText(std::chrono::milliseconds span) {
  // The precision shrinks as the span grows: 12600 ms gives "13", 1234 ms gives "1.2", and below a
  // second two significant digits are kept, so 50 ms gives "0.05".
  const double seconds = static_cast<double>(span.count()) / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, seconds >= 10 ? "%.0f" : seconds >= 1 ? "%.1f" : "%.2g", seconds);
  return text;
}

}  // namespace

// Trailing slashes are trimmed before the test, so a host with a closing slash is accepted, while
// a path, query, fragment, user part or space is refused. That leaves the fixed path and the
// cursor as the only ones in the result. The follow also calls this without a cursor, purely to
// test an endpoint.
Result<std::string> EventStreamUrl(const std::string& endpoint, std::optional<int64_t> cursor) {
  std::string rest;
  std::string scheme;
  if (endpoint.starts_with("https://")) {
    scheme = "wss://";
    rest = endpoint.substr(8);
  } else if (endpoint.starts_with("http://")) {
    scheme = "ws://";
    rest = endpoint.substr(7);
  } else {
    return Fail("not an http(s) endpoint: " + endpoint);
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find_first_of("/?#@ ") != std::string::npos) {
    return Fail("not a bare host endpoint: " + endpoint);
  }
  std::string url = scheme + rest + "/xrpc/com.atproto.sync.subscribeRepos";
  if (cursor) url += "?cursor=" + std::to_string(*cursor);
  return url;
}

LiveFollow::LiveFollow(FollowOptions options, FollowListener& listener)
    : options_(std::move(options)),
      listener_(listener),
      backoff_(options_.firstBackoff, options_.maxBackoff) {}

// Sleeps in slices of at most 50 ms so that a cancel is noticed soon: a 120 ms span takes about
// three slices and may overrun a little. The last check catches a cancel that came during the
// final slice.
bool LiveFollow::Sleep(std::chrono::milliseconds span, const atproto::CancelFn& cancelled) {
  auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    if (cancelled && cancelled()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(50ms, span));
  }
  return !(cancelled && cancelled());
}

void LiveFollow::Tell(FollowState::Phase phase) {
  FollowState state;
  state.phase = phase;
  listener_.StateChanged(state);
}

bool LiveFollow::Pause(std::chrono::milliseconds pause, bool beforeDownload,
                       const atproto::CancelFn& cancelled) {
  FollowState waiting;
  waiting.phase = FollowState::Phase::Waiting;
  waiting.retryAt = std::chrono::steady_clock::now() + pause;
  waiting.retryIsDownload = beforeDownload;
  listener_.StateChanged(waiting);
  if (!Sleep(pause, cancelled)) return false;
  downloadedSincePause_ = false;
  return true;
}

void LiveFollow::Proven() {
  backoff_.Reset();
  downloadedSincePause_ = false;
}

// Turns the typed id into the DID, endpoint and key that the rest of the follow relies on. Adopt
// and HandleCommit dereference key_ without a test, so this must succeed before either runs.
Result<void> LiveFollow::Start(const atproto::CancelFn& cancelled) {
  auto atId = atproto::ParseAtIdentifier(options_.id);
  if (!atId) return std::unexpected(atId.error());
  auto identity = options_.lookup(*atId, cancelled);
  if (!identity) return std::unexpected(identity.error());
  did_ = identity->did;
  endpoint_ = identity->GetServiceEndpoint("atproto_pds");
  if (endpoint_.empty()) return Fail("no PDS endpoint for identity");
  // Built only to test the endpoint, so that an unusable one fails here, before anything is
  // downloaded.
  auto url = EventStreamUrl(endpoint_, std::nullopt);
  if (!url) return std::unexpected(url.error());
  auto key = identity->SigningKey();
  if (!key) return Wrap(did_.String(), key.error());
  key_ = *key;
  host_ = endpoint_.substr(endpoint_.find("//") + 2);
  return Ok();
}

// The old revision is dropped before any check, so after a false return held_ is empty and
// HandleCommit downloads before it checks another commit.
bool LiveFollow::Adopt(const RepoSnapshot::Ptr& pds) {
  held_.reset();
  base_.reset();
  nodes_ = std::make_shared<LiveTreeNodes>();  // snapshots of earlier commits keep theirs
  // A snapshot already changed by an earlier follow no longer matches its repository.
  if (pds->FollowedLive()) return false;
  if (!pds->HasRepository()) {
    listener_.Note("follow: the snapshot holds no repository");
    return false;
  }
  std::shared_ptr<const atproto::Repository> repo = pds->SharedRepository();
  if (repo->Did() != did_.String()) {
    listener_.Note("follow: the repository shown is of " + repo->Did() + ", not " + did_.String());
    return false;
  }
  // The chain starts from this commit, so its signature must match the looked-up key before later
  // commits are measured against it.
  auto commitBlock = repo->GetBlock(repo->CommitCid());
  if (!commitBlock) return false;
  if (auto ok = atproto::VerifyCommitSignature(*commitBlock, *key_); !ok) {
    listener_.Note("follow: the repository's " + ok.error().message);
    return false;
  }
  // Filled before repo is moved away below. held_ and base_ are set together, and HandleCommit
  // reads base_ whenever held_ has a value.
  held_ = atproto::HeldRevision{did_.String(), repo->GetCommit().rev, repo->GetCommit().data};
  base_ = std::move(repo);
  return true;
}

// Runs on the follow's thread, so no event is read until it returns. It returns with a new
// revision held, or early on a cancel, when held_ may be empty.
void LiveFollow::Resync(const std::string& reason, const atproto::CancelFn& cancelled) {
  listener_.Note("follow: " + reason + "; downloading the repository again");
  while (!(cancelled && cancelled())) {
    // One download per pause: a second one waits for the next step of the backoff.
    if (downloadedSincePause_) {
      auto pause = backoff_.Next();
      listener_.Note("follow: next try in " + SecondsText(pause) + " s");
      if (!Pause(pause, true, cancelled)) return;
    }
    Tell(FollowState::Phase::Downloading);
    auto result = options_.downloadTelling
                      ? options_.downloadTelling(did_.String(), cancelled,
                                                 [this](const std::string& text) {
                                                   listener_.Note("follow: " + text);
                                                 })
                      : options_.download(did_.String(), cancelled);
    downloadedSincePause_ = true;
    if (cancelled && cancelled()) return;
    if (result && *result && Adopt(*result)) {
      listener_.Snapshot(*result, reason);
      // This runs both with a stream open (after a gap, say) and before the first connection, so
      // connected_ picks the phase to go back to.
      Tell(connected_ ? FollowState::Phase::Live : FollowState::Phase::Connecting);
      return;
    }
    std::string why = !result ? result.error().message : "the download is not usable";
    auto pause = backoff_.Next();
    listener_.Note("follow: download failed: " + why + "; trying again in " + SecondsText(pause) + " s");
    // A finished pause clears downloadedSincePause_, so the next round goes straight to the
    // download instead of pausing a second time above.
    if (!Pause(pause, true, cancelled)) return;
  }
}

void LiveFollow::HandleCommit(atproto::CommitEvent event, const atproto::CancelFn& cancelled) {
  if (!held_) {
    Resync("no revision held", cancelled);
    if (!held_) return;
  }
  // Copied for the reasons given below, since the event is moved into the check.
  std::string rev = event.rev;
  // The tree held is spread over the last download and the nodes added by commits since, so the
  // check gets both as one source.
  const atproto::BlockOverlay heldTree(*nodes_, base_->Blocks());
  auto check = atproto::CheckCommitEvent(std::move(event), *held_, *key_, &heldTree);
  switch (check.outcome) {
    // Dropped without Proven(), so a stale event neither resets the backoff nor permits an earlier
    // download.
    case atproto::CommitCheckOutcome::Stale:
      return;
    // The event is not tried again after the download; the chain goes on from whatever revision
    // the new snapshot holds.
    case atproto::CommitCheckOutcome::Gap:
      Resync("gap before rev " + rev + " (" + check.reason + ")", cancelled);
      return;
    case atproto::CommitCheckOutcome::Refused:
      Resync("commit rev " + rev + " refused: " + check.reason, cancelled);
      return;
    case atproto::CommitCheckOutcome::Verified:
      break;
  }
  FollowedCommit followed{std::move(*check.commit), {}, nodes_};
  auto& v = followed.verified;
  // The nodes enter the shared store before the next event is handled, because the next check
  // reads the tree through it. Their bytes are moved out, so newNodes is cleared and listeners
  // find them through treeNodes.
  for (auto& [cid, bytes] : v.newNodes) nodes_->Add(cid, std::move(bytes));
  v.newNodes.clear();
  for (const auto& op : v.ops) {
    std::string json;
    if (op.cid) {
      auto block = v.blocks->Find(*op.cid);
      auto text = block ? atproto::RecordToJson(*block) : Result<std::string>(Fail("missing"));
      // Empty text stands for a delete, and also for a record whose block is absent or cannot be
      // rendered. A string is pushed in every case, so that index i in recordJson still belongs to
      // operation i.
      json = text ? std::move(*text) : "";
    }
    followed.recordJson.push_back(std::move(json));
  }
  // Only a verified commit moves the held revision on, and it does so before the listener is told.
  held_->rev = v.commit.rev;
  held_->data = v.commit.data;
  Proven();
  listener_.Commit(followed);
}

bool LiveFollow::HandleMessage(std::span<const uint8_t> message, const atproto::CancelFn& cancelled) {
  const std::string did = did_.String();
  // Another account's event is passed over once its header and account are read.
  if (auto head = atproto::PeekRepoEventFrame(message); head && head->account && *head->account != did) {
    // The cursor moves past other accounts' events too, so a reconnect does not ask for them
    // again.
    if (head->seq) cursor_ = *head->seq;
    ++ignored_;
    return true;
  }
  auto decoded = atproto::DecodeRepoEventFrame(message);
  if (!decoded) {
    listener_.Note("follow: " + decoded.error().message);
    return false;
  }
  // Set before the event is handled, so that the cursor resets below, for a moved account or
  // FutureCursor, are not overwritten.
  if (auto seq = atproto::EventSeq(*decoded)) cursor_ = *seq;
  return std::visit(
      [&](auto& ev) -> bool {
        using T = std::decay_t<decltype(ev)>;
        if constexpr (std::is_same_v<T, atproto::CommitEvent>) {
          // Still needed after the peek above, which lets a message through when it cannot tell
          // the account.
          if (ev.repo != did) {
            ++ignored_;
            return true;
          }
          HandleCommit(std::move(ev), cancelled);
        } else if constexpr (std::is_same_v<T, atproto::SyncEvent>) {
          if (ev.did != did) return true;
          // There is no Proven() here, so a second #sync straight after the first waits out a
          // pause before it downloads.
          Resync("the account's repository was reset (#sync to rev " + ev.rev + ")", cancelled);
        } else if constexpr (std::is_same_v<T, atproto::IdentityEvent>) {
          if (ev.did != did) return true;
          Proven();
          auto atId = atproto::ParseAtIdentifier(did);
          auto identity = options_.lookup(*atId, cancelled);
          bool moved = false;
          if (identity) {
            // A failed lookup or an unusable key leaves the earlier key in force.
            if (auto key = identity->SigningKey()) key_ = *key;
            // A document without a usable PDS leaves the follow where it is.
            const std::string endpoint = identity->GetServiceEndpoint("atproto_pds");
            if (endpoint != endpoint_ && EventStreamUrl(endpoint, std::nullopt)) {
              endpoint_ = endpoint;
              host_ = endpoint_.substr(endpoint_.find("//") + 2);
              cursor_.reset();  // the sequence numbers of the new PDS are its own
              moved = true;
            }
          } else if (!(cancelled && cancelled())) {
            listener_.Note("follow: looking up " + did + " again failed: " + identity.error().message);
          }
          listener_.IdentityChanged(ev, identity ? &*identity : nullptr);
          if (moved) {
            listener_.Note("follow: the account moved to " + host_ + "; following it there");
            // False makes Run close this stream, pause, connect to the new endpoint_ and download
            // from there, as after a lost connection.
            return false;
          }
        } else if constexpr (std::is_same_v<T, atproto::AccountEvent>) {
          if (ev.did != did) return true;
          Proven();
          listener_.AccountChanged(ev);
        } else if constexpr (std::is_same_v<T, atproto::InfoEvent>) {
          // Only the held revision is renewed; the connection is kept and reading goes on.
          if (ev.name == "OutdatedCursor") {
            Resync("events were missed (OutdatedCursor)", cancelled);
          } else {
            listener_.Note("follow: server info " + ev.name + (ev.message ? ": " + *ev.message : ""));
          }
        } else if constexpr (std::is_same_v<T, atproto::ErrorFrame>) {
          listener_.Note("follow: the server ended the stream: " + ev.error +
                         (ev.message ? ": " + *ev.message : ""));
          // Without this the next connection would send the same cursor again.
          if (ev.error == "FutureCursor") cursor_.reset();
          return false;
        }
        return true;
      },
      *decoded);
}

Result<void> LiveFollow::Run(const atproto::CancelFn& cancelled) {
  if (auto ok = Start(cancelled); !ok) return ok;
  if (options_.start && Adopt(options_.start)) {
    listener_.Note("follow: " + did_.String() + " from rev " + held_->rev);
  } else {
    Resync("starting", cancelled);
  }
  bool lost = false;
  while (!(cancelled && cancelled())) {
    // Rebuilt on each pass, since HandleMessage may have changed the endpoint or the cursor: with
    // event 41 read last, the URL ends in "?cursor=41".
    auto url = EventStreamUrl(endpoint_, cursor_);
    if (!url) return std::unexpected(url.error());
    Tell(FollowState::Phase::Connecting);
    auto stream = options_.connector->Connect(*url, cancelled);
    if (cancelled && cancelled()) break;
    if (!stream) {
      auto pause = backoff_.Next();
      listener_.Note("follow: cannot connect to " + host_ + ": " + stream.error().message +
                     "; trying again in " + SecondsText(pause) + " s");
      if (!Pause(pause, false, cancelled)) break;
      // lost keeps its value here, so failed attempts after a drop still lead to a fresh download
      // once a connection works.
      continue;
    }
    connected_ = true;
    listener_.Note(std::string(lost ? "follow: reconnected to " : "follow: connected to ") + host_ +
                   (cursor_ ? " from event " + std::to_string(*cursor_) : ""));
    if (lost) {
      // Downloading after the new stream is open means that commits made meanwhile can still
      // arrive on it.
      Resync("the connection was lost", cancelled);
    } else {
      Tell(FollowState::Phase::Live);
    }
    lost = false;
    for (;;) {
      auto message = (*stream)->Read(cancelled);
      // Tested before the read error, so that a cancelled read is not noted as a lost connection.
      if (cancelled && cancelled()) break;
      if (!message) {
        listener_.Note("follow: connection lost: " + message.error().message);
        lost = true;
        break;
      }
      if (!HandleMessage(*message, cancelled)) {
        lost = true;
        break;
      }
    }
    (*stream)->Close();
    connected_ = false;
    if (lost) {
      // Until a connection brings a valid event of the account, each pause is longer.
      auto pause = backoff_.Next();
      listener_.Note("follow: next try in " + SecondsText(pause) + " s");
      if (!Pause(pause, false, cancelled)) break;
    }
  }
  return Ok();
}

}  // namespace kelpo

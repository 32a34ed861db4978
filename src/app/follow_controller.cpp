// FollowController: the commands follow and unfollow; the follow runs as a background job
// and hands each snapshot it reaches to the loop's thread.
#include "app/follow_controller.h"

#include "app/app.h"
#include "app/follow_status.h"
#include "atproto/identity/identity.h"
#include "data/live_follow.h"
#include "data/live_snapshot.h"
#include "data/models/pds_fetch.h"
#include "data/network_clients.h"
#include "core/utf8.h"
#include "toolkit/helpers/drawing.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/list_with_help.h"

namespace kelpo {

namespace {

// The follow's reports, turned into snapshots on the follow's thread and handed to the
// loop. `generation` tells the loop whether the follow is still the current one.
class ScreenFollowListener final : public FollowListener {
 public:
  using Show = std::function<void(RepoSnapshot::Ptr, std::string, bool fresh)>;
  using Say = std::function<void(std::string)>;
  using OnIdentity = std::function<void(atproto::IdentityEvent, std::optional<atproto::Identity>)>;
  using OnAccount = std::function<void(atproto::AccountEvent)>;
  using OnState = std::function<void(FollowState)>;

  // start may be null, when the account followed is not the one on screen; commits are then
  // ignored until Snapshot supplies a base.
  ScreenFollowListener(RepoSnapshot::Ptr start, Show show, Say say, OnIdentity onIdentity,
                       OnAccount onAccount, OnState onState)
      : current_(std::move(start)),
        show_(std::move(show)),
        say_(std::move(say)),
        onIdentity_(std::move(onIdentity)),
        onAccount_(std::move(onAccount)),
        onState_(std::move(onState)) {}

  void Note(const std::string& text) override { say_(text); }
  void StateChanged(const FollowState& state) override { onState_(state); }

  // A full download replaces the base that later commits are applied to. The true passed as fresh
  // lets showLive put the account on screen even while another one is displayed.
  void Snapshot(RepoSnapshot::Ptr pds, const std::string&) override {
    current_ = pds;
    const std::string rev(pds->Rev());
    show_(pds, "follow: " + pds->AccountDid().String() + " downloaded at rev " + rev, true);
  }

  // Applies the commit to the last snapshot reached and makes the result the new base. When that
  // fails, the error is logged and current_ stays as it was, so the next commit is tried against
  // the same snapshot.
  void Commit(const FollowedCommit& commit) override {
    if (!current_) return;
    std::string line;
    auto next = ApplyFollowedCommit(*current_, commit, &line);
    if (!next) {
      say_("follow: " + next.error().message);
      return;
    }
    current_ = std::move(*next);
    show_(current_, "follow: " + line, false);
  }

  // The identity is copied out of the pointer because the callback's work runs later on the loop's
  // thread; null becomes an empty optional.
  void IdentityChanged(const atproto::IdentityEvent& ev, const atproto::Identity* identity) override {
    onIdentity_(ev, identity ? std::optional<atproto::Identity>(*identity) : std::nullopt);
  }

  void AccountChanged(const atproto::AccountEvent& ev) override { onAccount_(ev); }

 private:
  RepoSnapshot::Ptr current_;
  Show show_;
  Say say_;
  OnIdentity onIdentity_;
  OnAccount onAccount_;
  OnState onState_;
};

// Compares text exactly, with the DID and with the identifier the repository was loaded by. Any
// other spelling counts as another account, and the follow then starts without the snapshot on
// screen.
bool SameAccount(const RepoSnapshot& pds, const std::string& word) {
  return word == pds.AccountDid().String() || word == pds.LoadedBy().String();
}

}  // namespace

FollowController::FollowController(HomeHost& host, AccountNewsBook& news)
    : HomeController(host), accountNews_(news) {
  host_.AddCommand("follow", [this](const std::vector<std::string>& words) { return cliFollow(words); });
  host_.AddCommand("unfollow",
                   [this](const std::vector<std::string>& words) { return cliUnfollow(words); });
  host_.AddOverlay([this] { drawState(); });
}

void FollowController::drawState() {
  // A followJob_ of 0 means that no follow is running, here as in stopFollow and cliUnfollow.
  if (followJob_ == 0 || !activePds) return;
  // Shown with the listing of the account followed, on its frame's bottom edge.
  if (activePds->AccountDid().String() != followedDid_ &&
      activePds->LoadedBy().String() != followedDid_) {
    return;
  }
  const auto& body = host_.Body();
  const auto& columns = host_.Columns();
  const auto& listing = host_.Listing();
  Terminal* t = a->TScreen();
  // When the columns are not in the body, another view stands in their place and there is no
  // listing frame to write on.
  if (!t || !body->Contains(columns)) return;
  const int64_t x = body->GetX() + columns->GetX() + listing->GetX();
  const int64_t y = body->GetY() + columns->GetY() + listing->GetY() + listing->List().GetH();
  const int64_t w = listing->GetW();  // the frame's corners are columns x and x + w
  // Right-aligned, a line of the frame left on either side.
  const std::string text = FollowStatusText(followState_, activePds->Rev(),
                                            std::chrono::steady_clock::now(),
                                            std::chrono::system_clock::now(), w - 3);
  if (text.empty()) return;
  // Counts decoded characters, not bytes, since a character of several bytes would otherwise push
  // the text too far left.
  const auto cells = static_cast<int64_t>(DecodeUtf8(text).size());
  // With x = 0, w = 40 and 10 cells the text covers columns 29 to 38, leaving 39 and the corner at
  // 40. The longest text allowed, 37 cells, starts at column 2 and leaves column 1 free.
  toolkit::DrawText(x + w - 1 - cells, y, text, listing->Active() ? style : style.Dim(true), *t);
}

// Does nothing when no follow runs, so cliFollow can call it without asking first.
void FollowController::stopFollow() {
  if (followJob_ == 0) return;
  a->Jobs().Cancel(followJob_);
  // Cancelling does not take back what the job has already posted to the loop. The new number
  // makes those closures drop out when they run.
  ++followGeneration_;
  Log("follow: stopped following %s", followedDid_);
  followJob_ = 0;
  followState_ = {};
  followedDid_.clear();
}

bool FollowController::cliUnfollow(const std::vector<std::string>&) {
  if (followJob_ == 0) {
    Log("Not following any account.");
    return true;
  }
  stopFollow();
  return true;
}

// Returns true on every path; errors and the usage text are logged here. The target is the word
// given, or else the DID of the account on screen.
bool FollowController::cliFollow(const std::vector<std::string>& words) {
  std::string target;
  RepoSnapshot::Ptr start;
  if (words.size() >= 2) {
    target = words[1];
    if (activePds && SameAccount(*activePds, target)) start = activePds;
  } else if (activePds) {
    target = activePds->AccountDid().String();
    start = activePds;
  } else {
    Log("No repository on screen to follow.");
    Log("Usage: 'follow [<handle|did>]'");
    return true;
  }
  // Checked before the running follow is stopped, so a mistyped target leaves that follow going.
  auto atId = atproto::ParseAtIdentifier(target);
  if (!atId) {
    Log("%s", atId.error().message);
    return true;
  }
  // A second follow stops the first.
  stopFollow();

  // Raised here as well, because stopFollow leaves the number alone when nothing is running, as
  // after a follow that ended with an error.
  const uint64_t generation = ++followGeneration_;
  auto clients = NewNetworkClients(a->Config());
  if (!clients) {
    Log("%s", clients.error().message);
    return true;
  }
  FollowOptions follow = clients->Follow(target, start, wsConnector_);
  // Without a start this holds the target as typed, possibly a handle, until showLive puts the DID
  // in. That is why drawState compares it with LoadedBy too.
  followedDid_ = start ? start->AccountDid().String() : target;
  followState_ = {};
  Log("follow: following %s", followedDid_);

  BackgroundJobs::Options options;
  options.name = "follow";
  // The body runs on the job's thread, so whatever touches the controller or the screen goes
  // through PostToLoop. The lambda is mutable because it moves follow out of its capture.
  followJob_ = a->Jobs().Start(options, [this, generation, start,
                                         follow = std::move(follow)](JobContext& job) mutable {
    // The outer lambda may hold job by reference, as it is used only while the job's function
    // runs. The posted one takes its data by value, since it can run after that function has
    // returned.
    auto show = [this, generation, &job](RepoSnapshot::Ptr pds, std::string line, bool fresh) {
      job.PostToLoop([this, generation, pds = std::move(pds), line = std::move(line), fresh] {
        // Tested when the closure runs, not when it is posted: the user may have stopped or
        // replaced the follow in between.
        if (generation != followGeneration_) return;
        showLive(pds, line, fresh);
      });
    };
    auto say = [this, generation, &job](std::string line) {
      job.PostToLoop([this, generation, line = std::move(line)] {
        if (generation == followGeneration_) cli->Log("%s", line);
      });
    };
    // The news of the account is kept on the loop's thread, where whois reads it.
    auto onIdentity = [this, generation, &job](atproto::IdentityEvent ev,
                                               std::optional<atproto::Identity> identity) {
      job.PostToLoop([this, generation, ev = std::move(ev), identity = std::move(identity)] {
        if (generation != followGeneration_) return;
        cli->Log("follow: %s", accountNews_.Identity(ev, identity ? &*identity : nullptr));
        // The news line is logged either way; the handles are dealt with only when the event's DID
        // parses and an identity came along with it.
        if (auto did = atproto::ParseDID(ev.did); did && identity) {
          r->ForgetHandlesOf(*did, identity->handle.String());
        }
      });
    };
    auto onAccount = [this, generation, &job](atproto::AccountEvent ev) {
      job.PostToLoop([this, generation, ev = std::move(ev)] {
        if (generation == followGeneration_) cli->Log("follow: %s", accountNews_.Account(ev));
      });
    };
    auto onState = [this, generation, &job](FollowState state) {
      job.PostToLoop([this, generation, state] {
        if (generation == followGeneration_) followState_ = state;
      });
    };
    // Declared before live, which reports to it, so that it is destroyed after it.
    ScreenFollowListener listener(start, show, say, onIdentity, onAccount, onState);
    LiveFollow live(std::move(follow), listener);
    auto ran = live.Run(job.CancelFn());
    if (!ran) {
      job.PostToLoop([this, generation, error = ran.error().message] {
        // Without this test, the late failure of an earlier follow would clear the job number of
        // the one that replaced it.
        if (generation != followGeneration_) return;
        cli->Log("follow: %s", error);
        // Marks the follow as ended, so the status disappears from the frame and unfollow reports
        // that nothing is followed.
        followJob_ = 0;
        followedDid_.clear();
      });
    }
  });
  return true;
}

// Runs on the loop's thread for each snapshot the follow reaches, whether from a download or a
// commit.
void FollowController::showLive(RepoSnapshot::Ptr pds, const std::string& line, bool fresh) {
  followedDid_ = pds->AccountDid().String();
  // A later getpds of the account shows what the follow reached, not an older snapshot.
  r->Update(pds);
  // Worked out before Set is called, because Set puts another snapshot on display and pds is moved
  // into it.
  const bool sameAccount = activePds && activePds->AccountDid() == pds->AccountDid();
  SnapshotChange change;
  if (!sameAccount) {
    // The follow's first download of an account not on screen: shown as getpds shows one.
    cli->Log("%s", line);
    // If another account has been opened meanwhile, a commit (fresh false) is logged and recorded
    // through r, but the display stays. A full download, or an empty screen, brings the followed
    // account up.
    if (!activePds || fresh) {
      change.title = pds->LoadedBy().String() + " (" + pds->AccountDid().String() + ")";
      host_.Displayed().Set(std::move(pds), std::move(change));
    }
    return;
  }
  // The listing and the collection view keep their place (ExplorerController).
  change.kind = SnapshotChange::Kind::Advanced;
  // pds is moved from here on, so anything that reads it has to come earlier.
  host_.Displayed().Set(std::move(pds), std::move(change));
  cli->Log("%s", line);
}

}  // namespace kelpo

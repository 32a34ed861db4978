// FollowController: following an account live. `follow [<handle|did>]` starts a background
// job that reads the account's event stream; each verified commit becomes a new snapshot, put
// on display in place (DisplayedSnapshot, Advanced) with a line in the log. `unfollow`, or a
// second `follow`, stops it. Ctrl-C still quits. While it runs, the listing's frame shows its
// state (live and the rev on screen, or when it tries again). What the stream says of the
// account's status and identity goes into the news book that whois reads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/background_jobs.h"
#include "app/home_controller.h"
#include "atproto/net/websocket.h"
#include "data/account_news.h"
#include "data/live_follow.h"

namespace kelpo {

class FollowController : public HomeController {
 public:
  FollowController(HomeHost& host, AccountNewsBook& news);

  // The account followed, empty when none.
  const std::string& FollowedDid() const { return followedDid_; }
  // Connector for the event stream; tests put another in place before `follow`.
  void SetWebSocketConnector(std::shared_ptr<atproto::WebSocketConnector> connector) {
    wsConnector_ = std::move(connector);
  }

 private:
  bool cliFollow(const std::vector<std::string>& words);
  bool cliUnfollow(const std::vector<std::string>& words);
  void stopFollow();
  // The follow's live state on the listing's frame ("live · rev ...", "reconnecting in 8 s").
  void drawState();
  // A snapshot the follow reached: shown in place when it is of the account on screen.
  void showLive(RepoSnapshot::Ptr pds, const std::string& line, bool fresh);

  AccountNewsBook& accountNews_;
  std::shared_ptr<atproto::WebSocketConnector> wsConnector_;
  JobId followJob_ = 0;
  uint64_t followGeneration_ = 0;
  std::string followedDid_;
  FollowState followState_;  // as the follow last said
};

}  // namespace kelpo

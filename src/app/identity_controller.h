// IdentityController: `whois <handle|did>`, who an account is and how that was checked,
// looked up off the loop's thread, with what a follow has heard of the account since. The
// answer goes to the log, line by line as it always did, and then into the identity view, a
// record pane of its own in the upper part's place (scrolled, searched with /, copied with y
// and Y, on the history of views), the log ending with a one-line summary.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/home_controller.h"
#include "app/view_history.h"
#include "data/account_news.h"

namespace kelpo::toolkit {
class LinearLayout;
}

namespace kelpo {

class RecordPane;

class IdentityController : public HomeController {
 public:
  // `news`: what the event streams said of followed accounts (the follow writes it).
  IdentityController(HomeHost& host, const AccountNewsBook& news);

  // Looks up `id` (a handle or a DID) as `whois <id>` does: the log's lines, then the view.
  void LookUp(const std::string& id);

  const std::shared_ptr<RecordPane>& Pane() const { return pane_; }
  bool Shown() const;

 private:
  bool cliWhois(const std::vector<std::string>& words);
  // Puts the identity view up with `lines` under `heading` (the DID, or the error).
  void showIdentity(const std::string& heading, const std::vector<std::string>& lines);
  // Left at the pane's left edge: back in the history, or to the listing when there is none.
  void leave();
  void copy(bool all);
  std::optional<ViewPlace> capturePlace() const;
  bool restorePlace(const ViewPlace& place);

  const AccountNewsBook& accountNews_;
  std::shared_ptr<RecordPane> pane_;
  std::shared_ptr<toolkit::LinearLayout> view_;
  std::string heading_;
  std::vector<std::string> lines_;
};

}  // namespace kelpo

// ChangesController: what changed since the last look. After a download the log says it in
// one line; `changes` puts the changes view in the place of the upper part until it is closed
// (q, or Left in its list), or until another repository is put on display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/home_controller.h"

namespace kelpo {

struct ChangesSinceLastLook;
class ChangesView;

class ChangesController : public HomeController {
 public:
  explicit ChangesController(HomeHost& host);

  const std::shared_ptr<ChangesView>& Pane() const { return changesView_; }
  bool Shown() const;

 private:
  void onDisplayed(const SnapshotChange& change);
  // After a fresh download compared with an earlier copy: the "since rev ..." line in the log.
  void logSinceLastLook(const RepoSnapshot& pds);
  bool cliChanges(const std::vector<std::string>& words);
  // `live`: what the title says of commits followed live after the comparison, or "".
  void showChanges(const ChangesSinceLastLook& changes, const std::string& live);
  void closeChanges();

  std::shared_ptr<ChangesView> changesView_;
  std::shared_ptr<toolkit::Widget> changesReplaced_;  // the upper part the changes view stands in for
};

}  // namespace kelpo

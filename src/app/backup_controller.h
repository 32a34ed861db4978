// BackupController: `backup <folder>` backs up the account on display into a folder, as
// `kelpo backup` does, as a background job. Its progress is the command line pane's title
// (while no load has it), Ctrl-C cancels it (the blobs saved so far stay, and a second
// `backup` continues), and its outcome comes to the log: the manifest's figures, then each
// blob missing and each problem.
#pragma once

#include <string>
#include <vector>

#include "app/background_jobs.h"
#include "app/home_controller.h"

namespace kelpo {

class BackupController : public HomeController {
 public:
  explicit BackupController(HomeHost& host);

  bool InProgress() const { return job_ != 0; }

 private:
  bool cliBackup(const std::vector<std::string>& words);
  void setTitle(const std::string& text);

  JobId job_ = 0;
};

}  // namespace kelpo

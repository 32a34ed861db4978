// The backup's progress bar on a terminal: one line on standard error, drawn over itself
// (carriage return, erase to the end of the line), at most ten times a second, cut to the
// terminal's width.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "data/backup_writer.h"

namespace kelpo::cmd {

// The bar's text for `progress` in `width` columns: "[#####.....] blobs 3/10  1.2 MB of
// 4.0 MB  300.0 kB/s  4 s left" while blobs arrive, the stage's words before.
std::string BackupProgressLine(const BackupProgress& progress, size_t width);

class BackupProgressBar {
 public:
  // Draws on `fd` (standard error) only when it is a terminal.
  explicit BackupProgressBar(int fd);
  void Show(const BackupProgress& progress);
  // Erases the bar, leaving the cursor at the start of the empty line.
  void Clear();
  bool Active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
  BackupProgress::Stage lastStage_ = BackupProgress::Stage::Resolving;
};

}  // namespace kelpo::cmd

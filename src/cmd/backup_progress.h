// The backup's progress bar on a terminal: one line on standard error, drawn over itself
// (carriage return, erase to the end of the line), cut to the terminal's width. Reports only
// store the latest state; a thread of the bar's own draws it ten times a second, so the line
// is current even while nothing arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "data/backup_writer.h"

namespace kelpo::cmd {

// The bar's text for `progress` in `width` columns: "[#####.....] blobs 3/10  1.2 MB of
// 4.0 MB  300.0 kB/s  4 s left" while blobs arrive, the stage's words before.
std::string BackupProgressLine(const BackupProgress& progress, size_t width);

class BackupProgressBar {
 public:
  // Draws on `fd` (standard error) only when it is a terminal.
  explicit BackupProgressBar(int fd);
  ~BackupProgressBar();
  BackupProgressBar(const BackupProgressBar&) = delete;
  BackupProgressBar& operator=(const BackupProgressBar&) = delete;

  // Any thread.
  void Show(const BackupProgress& progress);
  // Stops drawing and erases the bar, leaving the cursor at the start of the empty line.
  void Clear();
  bool Active() const { return active_; }

 private:
  void drawLoop();
  void draw(const BackupProgress& progress);

  int fd_;
  bool active_ = false;
  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<BackupProgress> latest_;  // not drawn yet; guarded by mu_
  bool stopped_ = false;                  // guarded by mu_
  bool drawn_ = false;                    // the drawing thread's, then Clear's
  std::thread drawer_;
};

}  // namespace kelpo::cmd

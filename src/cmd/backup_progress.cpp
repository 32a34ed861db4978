// Drawing the backup's progress line.
#include "cmd/backup_progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace kelpo::cmd {

namespace {

// Draws one self-replacing progress line on a terminal. Show only stores the newest state under
// the mutex; a thread of the bar's own picks it up about ten times a second, so states in between
// may go undrawn. Clear stops and joins that thread, then erases the line. If the descriptor is
// not a terminal, no thread starts and both calls do nothing.
constexpr size_t kBarCells = 20;

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A write may take only part of the text, hence the loop; on an error the rest is dropped.
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string BackupProgressLine(const BackupProgress& p, size_t width) {
  std::string line;
  if (p.stage == BackupProgress::Stage::Blobs && p.blobsToFetch > 0) {
    double done = static_cast<double>(p.blobsDone) / static_cast<double>(p.blobsToFetch);
    if (p.bytesExpected > 0) {
      // Bytes are preferred over blob counts when their total is known. Half of them gives 0.5 *
      // 20 = 10 filled cells.
      done = std::min(1.0, static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesExpected));
    }
    const size_t filled = static_cast<size_t>(done * kBarCells);
    line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] " +
           DescribeBackupProgress(p);
  } else {
    line = "backup: " + DescribeBackupProgress(p);
  }
  // Leaves the last column free so that the line does not wrap.
  if (width > 1 && line.size() > width - 1) line.resize(width - 1);
  return line;
}

BackupProgressBar::BackupProgressBar(int fd) : fd_(fd), active_(::isatty(fd) == 1) {
  if (active_) drawer_ = std::thread([this] { drawLoop(); });
}

BackupProgressBar::~BackupProgressBar() { Clear(); }

void BackupProgressBar::Show(const BackupProgress& progress) {
  if (!active_) return;
  std::lock_guard lock(mu_);
  const bool stageChanged = !latest_ || latest_->stage != progress.stage;
  latest_ = progress;
  if (stageChanged) wake_.notify_all();
}

void BackupProgressBar::drawLoop() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (latest_) {
      const BackupProgress progress = *latest_;
      latest_.reset();
      // Unlocked while drawing, so Show need not wait for the terminal.
      lock.unlock();
      draw(progress);
      lock.lock();
    }
    wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; });
  }
}

void BackupProgressBar::draw(const BackupProgress& progress) {
  size_t width = 80;
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  WriteAll(fd_, "\r\x1b[K" + BackupProgressLine(progress, width));
  drawn_ = true;
}

void BackupProgressBar::Clear() {
  if (!active_) return;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  wake_.notify_all();
  // After the join no other thread touches drawn_.
  if (drawer_.joinable()) drawer_.join();
  if (drawn_) WriteAll(fd_, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace kelpo::cmd

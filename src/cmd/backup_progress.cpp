// Drawing the backup's progress line.
#include "cmd/backup_progress.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace kelpo::cmd {

namespace {

constexpr size_t kBarCells = 20;

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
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
      done = std::min(1.0, static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesExpected));
    }
    const size_t filled = static_cast<size_t>(done * kBarCells);
    line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] " +
           DescribeBackupProgress(p);
  } else {
    line = "backup: " + DescribeBackupProgress(p);
  }
  if (width > 1 && line.size() > width - 1) line.resize(width - 1);
  return line;
}

BackupProgressBar::BackupProgressBar(int fd) : fd_(fd), active_(::isatty(fd) == 1) {}

void BackupProgressBar::Show(const BackupProgress& progress) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool stageChanged = progress.stage != lastStage_;
  if (drawn_ && !stageChanged && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  lastStage_ = progress.stage;
  size_t width = 80;
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  WriteAll(fd_, "\r\x1b[K" + BackupProgressLine(progress, width));
  drawn_ = true;
}

void BackupProgressBar::Clear() {
  if (!active_ || !drawn_) return;
  WriteAll(fd_, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace kelpo::cmd

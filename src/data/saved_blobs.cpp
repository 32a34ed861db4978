// The saved blobs of an account, and the remembered backup folders.
#include "data/saved_blobs.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "atproto/identity/syntax.h"
#include "core/atomic_file.h"
#include "core/file.h"
#include "data/backup_manifest.h"
#include "data/backup_writer.h"
#include "helpers/path.h"

namespace kelpo {

namespace {

// Keeps one remembered backup folder per DID in a small text file and answers whether a blob lies
// on disk, in the data directory or in that folder. Writers load the whole file into a map, change
// one entry and replace the file. SavedBlobs checks the file's stat data at each question and
// parses it again only when that differs.
constexpr const char* kBackupsFile = "backups";
constexpr size_t kMaxBackupsFileBytes = 1 << 20;

// "<did> <folder>" lines; a folder may hold spaces, a DID never does.
std::map<std::string, std::string> ReadBackups(const std::string& dataDir) {
  std::map<std::string, std::string> known;
  auto text = ReadRegularFile(Path(dataDir, kBackupsFile), kMaxBackupsFileBytes);
  if (!text) return known;
  std::istringstream in(*text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // The first space splits the line, so "did:plc:abc /home/my docs" gives the folder "/home/my
    // docs". Lines without a folder are skipped, and a repeated DID keeps its last line.
    if (space == std::string::npos || space + 1 >= line.size()) continue;
    known[line.substr(0, space)] = line.substr(space + 1);
  }
  return known;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<void> RememberBackupFolder(const std::string& dataDir, const std::string& did,
                                  const std::string& folder) {
  // The file holds one entry per line, so a folder with a newline is left out, and the call still
  // succeeds.
  if (dataDir.empty() || folder.find('\n') != std::string::npos) return Ok();
  std::error_code ec;
  // An absolute path means the same folder from whatever directory the program is started next.
  const std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
  if (ec) return Ok();
  auto known = ReadBackups(dataDir);
  if (known[did] == absolute) return Ok();
  known[did] = absolute;
  std::string text;
  for (const auto& [d, f] : known) text += d + " " + f + "\n";
  return WriteFileAtomically(Path(dataDir, kBackupsFile), text);
}

std::string LastBackupFolder(const std::string& dataDir, const std::string& did) {
  if (dataDir.empty()) return {};
  auto known = ReadBackups(dataDir);
  auto it = known.find(did);
  return it == known.end() ? std::string() : it->second;
}

SavedBlobs::SavedBlobs(std::string dataDir, std::string did)
    : dataDir_(std::move(dataDir)), did_(std::move(did)) {
  // The DID names a folder only when it is one (no "/", no dot name).
  if (!dataDir_.empty() && atproto::ParseDID(did_)) {
    dataBlobs_ = Path(Path(dataDir_, "blobs"), did_);
  }
}

const std::string& SavedBlobs::BackupFolder() const {
  if (dataDir_.empty()) return backupFolder_;
  struct stat st {};
  std::string seen;
  // A failed stat leaves the text empty, so a file that disappears also counts as a change and
  // clears the folder.
  if (::stat(Path(dataDir_, kBackupsFile).c_str(), &st) == 0) {
    seen = std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_ino);
  }
  if (seen != seen_) {
    // Taken from the stat made before the read, so a file replaced in between differs at the next
    // call and is read again.
    seen_ = seen;
    backupFolder_ = LastBackupFolder(dataDir_, did_);
  }
  return backupFolder_;
}

bool SavedBlobs::Saved(std::string_view cid) const {
  auto name = BlobFileName(cid);
  if (!name) return false;
  if (!dataBlobs_.empty() && IsFile(Path(dataBlobs_, *name))) return true;
  const std::string& folder = BackupFolder();
  return !folder.empty() && IsFile(Path(Path(folder, std::string(kBackupBlobsFolder)), *name));
}

}  // namespace kelpo

// The comparison with the earlier copy and its one-line summary.
#include "data/repo_changes.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

#include "core/file.h"
#include "core/time_text.h"

namespace kelpo {

namespace {

// The earlier file is read whole, as the download itself is; a file beyond this is left
// uncompared rather than read.
constexpr size_t kMaxEarlierCopyBytes = size_t{4} << 30;

std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

ChangesSinceLastLook NotCompared(std::string reason) {
  return {ChangesSinceLastLook::Outcome::NotCompared, nullptr, std::move(reason)};
}

// The earlier file's bytes, or nothing with the outcome when there is none to compare.
std::optional<ChangesSinceLastLook> ReadEarlier(const std::string& path, std::string& bytes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return ChangesSinceLastLook{ChangesSinceLastLook::Outcome::NoEarlierCopy, nullptr, {}};
  }
  auto read = ReadRegularFile(path, kMaxEarlierCopyBytes);
  if (!read) return NotCompared(read.error().message);
  bytes = std::move(*read);
  return std::nullopt;
}

ChangesSinceLastLook Compare(const std::string& earlier, const atproto::RepoSide& downloaded) {
  auto before = atproto::IndexedCar::Build(AsBytes(earlier));
  if (!before) return NotCompared("old repository: " + before.error().message);
  auto diff = atproto::DiffRepositories(before->Side(), downloaded);
  if (!diff) return NotCompared(diff.error().message);
  if (diff->before.did != diff->after.did) {
    return NotCompared("the earlier file holds another account, " + diff->before.did);
  }
  return {ChangesSinceLastLook::Outcome::Compared,
          std::make_shared<const atproto::RepoDiff>(std::move(*diff)), {}};
}

}  // namespace

ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const std::string& downloadedPath) {
  std::string before;
  if (auto outcome = ReadEarlier(earlierPath, before)) return *outcome;
  auto after = ReadRegularFile(downloadedPath, kMaxEarlierCopyBytes);
  if (!after) return NotCompared(after.error().message);
  auto indexed = atproto::IndexedCar::Build(AsBytes(*after));
  if (!indexed) return NotCompared("new repository: " + indexed.error().message);
  return Compare(before, indexed->Side());
}

ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const atproto::Repository& downloaded) {
  std::string before;
  if (auto outcome = ReadEarlier(earlierPath, before)) return *outcome;
  return Compare(before, atproto::SideOf(downloaded));
}

std::string SinceLine(const ChangesSinceLastLook& changes, TimePoint now) {
  using Outcome = ChangesSinceLastLook::Outcome;
  switch (changes.outcome) {
    case Outcome::NoEarlierCopy:
      return "no earlier copy to compare with";
    case Outcome::NotCompared:
      return "not compared with the earlier copy: " + changes.reason;
    case Outcome::Compared:
      break;
  }
  const atproto::RepoDiff& diff = *changes.diff;
  std::string line = diff.before.rev.empty() ? "since commit " + diff.before.commit.String()
                                             : "since rev " + diff.before.rev;
  if (diff.before.time) line += " (" + RelativeAge(*diff.before.time, now) + ")";
  line += ": ";
  if (diff.changes.empty()) return line + "no change";
  using atproto::ChangeKind;
  return line + std::to_string(diff.Count(ChangeKind::Created)) + " created, " +
         std::to_string(diff.Count(ChangeKind::Updated)) + " updated, " +
         std::to_string(diff.Count(ChangeKind::Deleted)) + " deleted";
}

}  // namespace kelpo

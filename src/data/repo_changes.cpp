// The comparison with the earlier copy and its one-line summary.
#include "data/repo_changes.h"

#include <cerrno>
#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <sys/stat.h>

#include "core/mapped_file.h"
#include "core/time_text.h"

namespace kelpo {

namespace {

// The diff stays null in this outcome; the reason is what SinceLine shows.
ChangesSinceLastLook NotCompared(std::string reason) {
  return {ChangesSinceLastLook::Outcome::NotCompared, nullptr, std::move(reason)};
}

// The earlier file mapped, or the outcome when there is none to compare.
Result<std::optional<MappedFile>> MapEarlier(const std::string& path) {
  struct stat st {};
  // Only a missing path counts as no earlier copy. Other lstat failures go on to Open, which
  // reports them. Since lstat does not follow links, a dangling symlink counts as present and ends
  // as an error from Open.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::optional<MappedFile>();
  auto mapped = MappedFile::Open(path);
  if (!mapped) return std::unexpected(mapped.error());
  return std::optional<MappedFile>(std::move(*mapped));
}

ChangesSinceLastLook Compare(const MappedFile& earlier, const atproto::RepoSide& downloaded,
                             ThreadPool* pool) {
  auto before = atproto::IndexedCar::Build(earlier.Bytes(), pool);
  if (!before) return NotCompared("old repository: " + before.error().message);
  auto diff = atproto::DiffRepositories(before->Side(), downloaded);
  if (!diff) return NotCompared(diff.error().message);
  // The DIDs are known from the diff, hence the test after it. Between two accounts the changes
  // would say nothing about what happened since the last look.
  if (diff->before.did != diff->after.did) {
    return NotCompared("the earlier file holds another account, " + diff->before.did);
  }
  return {ChangesSinceLastLook::Outcome::Compared,
          std::make_shared<const atproto::RepoDiff>(std::move(*diff)), {}};
}

}  // namespace

// The earlier path is examined first, so without an earlier copy the downloaded file is not even
// opened. Both mappings stay alive here until Compare has returned.
ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const std::string& downloadedPath) {
  auto before = MapEarlier(earlierPath);
  if (!before) return NotCompared(before.error().message);
  if (!*before) return {ChangesSinceLastLook::Outcome::NoEarlierCopy, nullptr, {}};
  auto after = MappedFile::Open(downloadedPath);
  if (!after) return NotCompared(after.error().message);
  auto indexed = atproto::IndexedCar::Build(after->Bytes());
  if (!indexed) return NotCompared("new repository: " + indexed.error().message);
  return Compare(**before, indexed->Side(), nullptr);
}

// Takes the new side from the repository already loaded, so the download is not indexed again. It
// must run while `earlierPath` still holds the previous copy; once replaced, the download would be
// compared with itself.
ChangesSinceLastLook CompareWithEarlierCopy(const std::string& earlierPath,
                                            const atproto::Repository& downloaded,
                                            ThreadPool* pool) {
  auto before = MapEarlier(earlierPath);
  if (!before) return NotCompared(before.error().message);
  if (!*before) return {ChangesSinceLastLook::Outcome::NoEarlierCopy, nullptr, {}};
  return Compare(**before, atproto::SideOf(downloaded), pool);
}

std::shared_ptr<const atproto::RepoDiff> ChangesToShow(const ChangesSinceLastLook& changes) {
  using atproto::ChangeKind;
  const bool compared = changes.outcome == ChangesSinceLastLook::Outcome::Compared && changes.diff;
  // Without live commits the comparison's own diff is shared, not copied; null means there is
  // nothing to show.
  if (!changes.live) return compared ? changes.diff : nullptr;
  std::vector<const LiveCommitChanges*> commits;  // oldest first
  // The chain runs from the newest commit back through `previous`, but changes must be applied in
  // the order they happened, so the list is reversed. It holds at least one commit, as `live` is
  // not null here.
  for (const LiveCommitChanges* c = changes.live.get(); c; c = c->previous.get()) commits.push_back(c);
  std::reverse(commits.begin(), commits.end());

  auto merged = std::make_shared<atproto::RepoDiff>();
  // Keeps one net change per path, and its order gives the result sorted by path.
  std::map<std::string, atproto::RecordChange, std::less<>> byPath;
  if (compared) {
    merged->before = changes.diff->before;
    merged->nodesRead = changes.diff->nodesRead;
    merged->recordBlocks = changes.diff->recordBlocks;
    for (const auto& change : changes.diff->changes) byPath.emplace(change.path, change);
  } else {
    // With no comparison to start from, the state before the oldest live commit is the baseline.
    merged->before = commits.front()->before;
  }
  merged->after = commits.back()->after;
  for (const LiveCommitChanges* commit : commits) {
    // A block already present is kept: equal CIDs mean equal bytes.
    for (const auto& [cid, bytes] : commit->recordBlocks) merged->recordBlocks.try_emplace(cid, bytes);
    for (const atproto::RecordChange& op : commit->changes) {
      auto it = byPath.find(op.path);
      if (it == byPath.end()) {
        byPath.emplace(op.path, op);
        continue;
      }
      atproto::RecordChange& held = it->second;
      // From the version before everything (held.oldCid) to the one this commit leaves.
      std::optional<atproto::Cid> oldCid = held.oldCid;
      std::optional<atproto::Cid> newCid = op.newCid;
      // Created and later deleted: the record existed at neither end, so no change remains.
      if (!oldCid && !newCid) {
        byPath.erase(it);
        continue;
      }
      // Back to its first content, such as A to B and then B to A. Should a later commit touch the
      // path again, its change is entered afresh, with A as the old version.
      if (oldCid && newCid && *oldCid == *newCid) {
        byPath.erase(it);
        continue;
      }
      // The kind follows from the two ends, not from the last operation: created as A and then
      // updated to B stays Created with B, while A deleted and then created as B becomes Updated
      // from A to B.
      held.kind = !oldCid ? ChangeKind::Created : !newCid ? ChangeKind::Deleted : ChangeKind::Updated;
      held.oldCid = oldCid;
      held.newCid = newCid;
    }
  }
  merged->changes.reserve(byPath.size());
  for (auto& [path, change] : byPath) merged->changes.push_back(std::move(change));
  return merged;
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
  // Compare sets this outcome only together with a diff, so the pointer is not tested here. The
  // counts come from that diff alone; `live` is not read.
  const atproto::RepoDiff& diff = *changes.diff;
  // The commit's CID stands in when the earlier side has no rev.
  std::string line = diff.before.rev.empty() ? "since commit " + diff.before.commit.String()
                                             : "since rev " + diff.before.rev;
  if (diff.before.time) line += " (" + RelativeAge(*diff.before.time, now) + ")";
  line += ": ";
  if (diff.changes.empty()) return line + "no change";
  using atproto::ChangeKind;
  // Gives, for example, "since rev X: 2 created, 0 updated, 1 deleted"; zero counts are written
  // out, and the age appears only when the earlier commit's time is known.
  return line + std::to_string(diff.Count(ChangeKind::Created)) + " created, " +
         std::to_string(diff.Count(ChangeKind::Updated)) + " updated, " +
         std::to_string(diff.Count(ChangeKind::Deleted)) + " deleted";
}

}  // namespace kelpo

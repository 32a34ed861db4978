// The two-tree walk: each tree is read through the tree cursor (atproto/repo/mst_cursor), item
// by item in key order; the cursors advance together, and a subtree is opened only when the
// other side does not hold the very same one.
#include "atproto/repo/repo_diff.h"

#include <algorithm>

#include "atproto/encoding/data_model_json.h"
#include "atproto/identity/syntax.h"
#include "atproto/repo/car.h"
#include "atproto/repo/mst_cursor.h"

namespace kelpo::atproto {
namespace {

// The sizes must be compared first: this form of std::equal reads as many bytes from b as a has.
bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

RepoRevision RevisionOf(const RepoSide& side) {
  return RepoRevision{side.commit.did, side.commit.rev, RevisionTime(side.commit.rev),
                      side.commitCid, side.commit.data};
}

Result<Cid> LinkCid(std::span<const uint8_t> bytes) { return Cid::FromBytes(bytes); }

// Copies the block so that the diff does not depend on the side's bytes. A CID names its content,
// so one copy serves all changes that share it. A block that is not found is passed over here and
// shows up later, in RecordJson or CheckRecord.
void KeepBlock(RepoDiff& diff, const RepoSide& side, const Cid& cid) {
  if (diff.recordBlocks.contains(cid)) return;
  if (auto block = side.blocks->Find(cid)) {
    diff.recordBlocks.emplace(cid, std::vector<uint8_t>(block->begin(), block->end()));
  }
}

std::unexpected<Error> Sided(bool old, const Error& cause) {
  return Wrap(old ? "old repository" : "new repository", cause);
}

}  // namespace

std::string_view ChangeKindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Created:
      return "created";
    case ChangeKind::Updated:
      return "updated";
    case ChangeKind::Deleted:
      return "deleted";
  }
  // Reached only for a value outside the enumerators.
  return "changed";
}

// For "a.b.c/k1" this is "a.b.c". Without a slash find gives npos and the whole path is returned.
// The view points into `path`, so it must not outlive the change.
std::string_view RecordChange::Collection() const {
  return std::string_view(path).substr(0, path.find('/'));
}

std::string_view RecordChange::Rkey() const {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(slash + 1);
}

// A TID counts microseconds since the Unix epoch. The cast converts them to the clock's own tick,
// whose length differs between platforms.
std::optional<std::chrono::system_clock::time_point> RevisionTime(std::string_view rev) {
  auto tid = ParseTID(rev);
  if (!tid) return std::nullopt;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::microseconds(tid->Micros())));
}

size_t RepoDiff::Count(ChangeKind kind) const {
  return static_cast<size_t>(std::count_if(changes.begin(), changes.end(),
                                           [kind](const RecordChange& c) { return c.kind == kind; }));
}

// One pass that compares each change with the last group only. That is enough because `changes` is
// sorted by path, and the paths of one collection share the prefix up to the slash and so stand
// together. Created a/1, deleted a/2 and created b/1 give two groups: a with one created and one
// deleted, b with one created.
std::vector<CollectionChanges> RepoDiff::ByCollection() const {
  std::vector<CollectionChanges> out;
  for (const RecordChange& c : changes) {
    if (out.empty() || out.back().nsid != c.Collection()) {
      out.push_back(CollectionChanges{std::string(c.Collection())});
    }
    // Taken after the push_back, which may move the groups and would leave an earlier reference
    // dangling.
    CollectionChanges& group = out.back();
    (c.kind == ChangeKind::Created   ? group.created
     : c.kind == ChangeKind::Updated ? group.updated
                                     : group.deleted)++;
  }
  return out;
}

Result<std::string> RepoDiff::RecordJson(const Cid& cid) const {
  auto it = recordBlocks.find(cid);
  if (it == recordBlocks.end()) return Fail("record block not kept: " + cid.String());
  return RecordToJson(it->second);
}

std::optional<RepoDiff::RecordProblem> RepoDiff::CheckRecord(const Cid& cid) const {
  auto it = recordBlocks.find(cid);
  // Also the answer for a CID that no change refers to, since only the kept blocks are searched.
  if (it == recordBlocks.end()) {
    return RecordProblem{RecordFault::kMissingBlock, Error("record block not found: " + cid.String())};
  }
  // The namespace is spelled out because the member of the same name hides the free function.
  if (auto checked = atproto::CheckRecord(it->second); !checked) {
    return RecordProblem{RecordFault::kUndecodable, checked.error()};
  }
  return std::nullopt;
}

// The commit is copied, but the block source is the address of the index inside `repo`, so moving
// the repository breaks the side as surely as destroying it.
RepoSide SideOf(const Repository& repo) {
  return RepoSide{repo.GetCommit(), repo.CommitCid(), &repo.Blocks()};
}

Result<RepoDiff> DiffRepositories(const RepoSide& before, const RepoSide& after) {
  RepoDiff diff;
  diff.before = RevisionOf(before);
  diff.after = RevisionOf(after);

  using Item = MstCursor::Item;
  // Equal roots mean equal trees: the result has no changes and nodesRead stays 0, even when the
  // two commits differ in other fields.
  if (before.commit.data == after.commit.data) return diff;
  MstCursor a(*before.blocks), b(*after.blocks);
  if (auto s = a.Start(before.commit.data.Bytes()); !s) return Sided(true, s.error());
  if (auto s = b.Start(after.commit.data.Bytes()); !s) return Sided(false, s.error());

  // Notes one change; an empty link means that side has no such record. The path and CIDs are
  // copied here, so the caller may move its cursors afterwards.
  auto record = [&](ChangeKind kind, std::string_view path, std::span<const uint8_t> oldLink,
                    std::span<const uint8_t> newLink) -> Result<void> {
    RecordChange change{kind, std::string(path), std::nullopt, std::nullopt};
    if (!oldLink.empty()) {
      auto cid = LinkCid(oldLink);
      if (!cid) return Sided(true, cid.error());
      change.oldCid = *cid;
      KeepBlock(diff, before, *cid);
    }
    if (!newLink.empty()) {
      auto cid = LinkCid(newLink);
      if (!cid) return Sided(false, cid.error());
      change.newCid = *cid;
      KeepBlock(diff, after, *cid);
    }
    diff.changes.push_back(std::move(change));
    return {};
  };

  // Before each round, everything ahead of both cursors' positions has been compared. A round
  // either skips a shared subtree, opens one or two subtrees, or settles one key.
  while (true) {
    auto ha = a.Peek();
    if (!ha) return Sided(true, ha.error());
    auto hb = b.Peek();
    if (!hb) return Sided(false, hb.error());
    if (*ha == Item::End && *hb == Item::End) break;

    // Equal links name the same node and with it everything below, so both sides can be passed
    // without reading it.
    if (*ha == Item::Subtree && *hb == Item::Subtree && SameBytes(a.Link(), b.Link())) {
      a.Skip();
      b.Skip();
      continue;
    }
    if (*ha == Item::Subtree || *hb == Item::Subtree) {
      // Open the higher subtree first, so that the lower one can still meet its twin; a
      // subtree facing a record or the end is opened, since it may hold keys before it.
      bool openA = *ha == Item::Subtree, openB = *hb == Item::Subtree;
      // With layers 3 and 1 only the first is opened; with 2 and 2 both are, as neither can
      // contain the other.
      if (openA && openB) {
        openA = a.Layer() >= b.Layer();
        openB = b.Layer() >= a.Layer();
      }
      if (openA) {
        if (auto o = a.Open(); !o) return Sided(true, o.error());
      }
      if (openB) {
        if (auto o = b.Open(); !o) return Sided(false, o.error());
      }
      continue;
    }

    // From here on each side stands at an entry or at its end, and not both at the end.
    Result<void> noted;
    // Keys come in ascending order, so when a's key is smaller, b has already gone past the place
    // where it would be. For old keys k1, k3 and new keys k2, k3 the rounds give k1 deleted, k2
    // created, and then k3 compared by value.
    if (*hb == Item::End || (*ha == Item::Entry && a.Key() < b.Key())) {
      noted = record(ChangeKind::Deleted, a.Key(), a.Value(), {});
      a.Skip();
    } else if (*ha == Item::End || b.Key() < a.Key()) {
      noted = record(ChangeKind::Created, b.Key(), {}, b.Value());
      b.Skip();
    } else {
      // The same key with the same link is an unchanged record: nothing is listed and both cursors
      // move on.
      if (!SameBytes(a.Value(), b.Value())) {
        noted = record(ChangeKind::Updated, a.Key(), a.Value(), b.Value());
      }
      a.Skip();
      b.Skip();
    }
    // The error already names its side, so it is passed on without another prefix.
    if (!noted) return std::unexpected(noted.error());
  }
  diff.nodesRead = a.NodesRead() + b.NodesRead();
  return diff;
}

Result<RepoDiff> DiffRepositories(const Repository& before, const Repository& after) {
  return DiffRepositories(SideOf(before), SideOf(after));
}

Result<IndexedCar> IndexedCar::Build(std::span<const uint8_t> car, ThreadPool* pool) {
  auto index = CarIndex::Build(car, pool);
  if (!index) return std::unexpected(index.error());
  // As in LoadRepositoryFromCar, the first root names the commit, and front() needs the list not
  // to be empty.
  const Cid root = index->Roots().front();
  auto block = index->Find(root);
  if (!block) return Fail("commit block not found: " + root.String());
  auto commit = DecodeCommit(*block);
  if (!commit) return std::unexpected(commit.error());
  return IndexedCar(std::move(*index), std::move(*commit), root);
}

// The side points at index_ inside this object, so moving the IndexedCar also invalidates it.
RepoSide IndexedCar::Side() const {
  return RepoSide{commit_, commitCid_, &index_};
}

// Both indexes are local and go away on return. The result can outlive them and the two spans
// because KeepBlock has copied the record blocks it needs.
Result<RepoDiff> DiffCars(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  auto oldCar = IndexedCar::Build(before);
  if (!oldCar) return Sided(true, oldCar.error());
  auto newCar = IndexedCar::Build(after);
  if (!newCar) return Sided(false, newCar.error());
  return DiffRepositories(oldCar->Side(), newCar->Side());
}

}  // namespace kelpo::atproto

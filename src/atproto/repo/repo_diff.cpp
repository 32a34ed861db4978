// The two-tree walk: each tree is read through a cursor over its nodes' items in key order
// (left subtree, then each entry followed by its right subtree); the cursors advance together,
// and a subtree is opened only when the other side does not hold the very same one.
#include "atproto/repo/repo_diff.h"

#include <algorithm>

#include "atproto/repo/car.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/repo/mst_key.h"
#include "atproto/repo/mst_node.h"
#include "atproto/identity/syntax.h"

namespace kelpo::atproto {
namespace {

std::string CidText(std::span<const uint8_t> bytes) {
  auto cid = Cid::FromBytes(bytes);
  return cid ? cid->String() : std::string("<invalid cid>");
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Reads one tree in key order, one item at a time; an item is a record entry (a leaf) or a
// link to a subtree, which the caller either skips whole or opens.
class TreeCursor {
 public:
  enum class Item { End, Leaf, Subtree };

  TreeCursor(const RepoSide& side, size_t& nodesRead) : side_(side), nodesRead_(nodesRead) {}

  Result<void> Start() {
    const Cid& root = side_.commit.data;
    if (auto pushed = Push(root.Bytes(), 0); !pushed) return pushed;
    Frame& top = stack_.front();
    // The root's layer is that of its keys; a tree without entries has only layer 0.
    if (!top.node.entries.empty()) {
      top.layer = MstKeyHeight(AsText(top.node.entries.front().suffix));
    }
    return {};
  }

  // The item at the cursor, moving past absent subtrees and finished nodes.
  Result<Item> Peek() {
    while (depth_ > 0) {
      Frame& f = stack_[depth_ - 1];
      const size_t items = 2 * f.node.entries.size() + 1;
      if (f.item >= items) {
        --depth_;
        continue;
      }
      if (f.item % 2 == 0) {
        if (CurrentLink(f).empty()) {
          ++f.item;
          continue;
        }
        return Item::Subtree;
      }
      if (f.keyItem != f.item) {
        if (auto key = BuildKey(f); !key) return std::unexpected(key.error());
      }
      return Item::Leaf;
    }
    return Item::End;
  }

  // For a leaf.
  const std::string& Key() const { return stack_[depth_ - 1].key; }
  std::span<const uint8_t> Value() const {
    const Frame& f = stack_[depth_ - 1];
    return f.node.entries[(f.item - 1) / 2].value;
  }

  // For a subtree: its link and its layer.
  std::span<const uint8_t> Link() const { return CurrentLink(stack_[depth_ - 1]); }
  int64_t Layer() const { return stack_[depth_ - 1].layer - 1; }

  // Past the item at the cursor (a subtree is skipped whole).
  void Skip() { ++stack_[depth_ - 1].item; }

  // Into the subtree at the cursor.
  Result<void> Open() {
    Frame& f = stack_[depth_ - 1];
    const std::span<const uint8_t> link = CurrentLink(f);
    const int64_t layer = f.layer - 1;
    ++f.item;
    return Push(link, layer);
  }

 private:
  struct Frame {
    MstNodeView node;
    size_t item = 0;     // 0: left subtree; 2i+1: entry i; 2i+2: entry i's right subtree
    size_t keyItem = 0;  // the item `key` was built for (0: none yet)
    std::string key;     // the key of the latest entry built in this node
    int64_t layer = 0;
  };

  static std::span<const uint8_t> CurrentLink(const Frame& f) {
    return f.item == 0 ? f.node.left : f.node.entries[f.item / 2 - 1].tree;
  }

  Result<void> Push(std::span<const uint8_t> link, int64_t layer) {
    if (depth_ >= kMaxMstDepth) {
      return Fail("MST deeper than " + std::to_string(kMaxMstDepth) + " levels");
    }
    auto cid = Cid::FromBytes(link);
    if (!cid) return Wrap("invalid MST link", cid.error());
    auto block = side_.block(*cid);
    if (!block) return Fail("MST node block not found: " + cid->String());
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_];
    f.item = 0;
    f.keyItem = 0;
    f.key.clear();
    f.layer = layer;
    if (auto node = DecodeMstNode(*block, f.node); !node) {
      return Wrap("malformed MST node " + CidText(link), node.error());
    }
    ++depth_;
    ++nodesRead_;
    return {};
  }

  Result<void> BuildKey(Frame& f) {
    const MstEntryView& e = f.node.entries[(f.item - 1) / 2];
    if (f.item == 1 && e.prefix != 0) {
      return Fail("malformed MST node: first entry has prefix length " + std::to_string(e.prefix));
    }
    if (e.prefix > f.key.size()) {
      return Fail("malformed MST node: prefix length " + std::to_string(e.prefix) +
                  " longer than the previous key");
    }
    if (e.prefix + e.suffix.size() > kMaxMstKeyBytes) return Fail("MST key too long");
    f.key.resize(static_cast<size_t>(e.prefix));
    f.key.append(reinterpret_cast<const char*>(e.suffix.data()), e.suffix.size());
    if (f.key.empty()) return Fail("malformed MST node: empty key");
    if (haveLast_ && !(lastKey_ < f.key)) {
      return Fail("MST keys out of order: \"" + f.key + "\" after \"" + lastKey_ + "\"");
    }
    lastKey_ = f.key;
    haveLast_ = true;
    f.keyItem = f.item;
    return {};
  }

  const RepoSide& side_;
  size_t& nodesRead_;
  std::vector<Frame> stack_;
  size_t depth_ = 0;
  std::string lastKey_;
  bool haveLast_ = false;
};

RepoRevision RevisionOf(const RepoSide& side) {
  return RepoRevision{side.commit.did, side.commit.rev, RevisionTime(side.commit.rev),
                      side.commitCid, side.commit.data};
}

Result<Cid> LinkCid(std::span<const uint8_t> bytes) { return Cid::FromBytes(bytes); }

void KeepBlock(RepoDiff& diff, const RepoSide& side, const Cid& cid) {
  if (diff.recordBlocks.contains(cid)) return;
  if (auto block = side.block(cid)) {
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
  return "changed";
}

std::string_view RecordChange::Collection() const {
  return std::string_view(path).substr(0, path.find('/'));
}

std::string_view RecordChange::Rkey() const {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? std::string_view() : std::string_view(path).substr(slash + 1);
}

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

std::vector<CollectionChanges> RepoDiff::ByCollection() const {
  std::vector<CollectionChanges> out;
  for (const RecordChange& c : changes) {
    if (out.empty() || out.back().nsid != c.Collection()) {
      out.push_back(CollectionChanges{std::string(c.Collection())});
    }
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

RepoSide SideOf(const Repository& repo) {
  return RepoSide{repo.GetCommit(), repo.CommitCid(),
                  [&repo](const Cid& cid) { return repo.GetBlock(cid); }};
}

Result<RepoDiff> DiffRepositories(const RepoSide& before, const RepoSide& after) {
  RepoDiff diff;
  diff.before = RevisionOf(before);
  diff.after = RevisionOf(after);

  using Item = TreeCursor::Item;
  TreeCursor a(before, diff.nodesRead), b(after, diff.nodesRead);
  if (before.commit.data == after.commit.data) return diff;
  if (auto s = a.Start(); !s) return Sided(true, s.error());
  if (auto s = b.Start(); !s) return Sided(false, s.error());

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

  while (true) {
    auto ha = a.Peek();
    if (!ha) return Sided(true, ha.error());
    auto hb = b.Peek();
    if (!hb) return Sided(false, hb.error());
    if (*ha == Item::End && *hb == Item::End) break;

    if (*ha == Item::Subtree && *hb == Item::Subtree && SameBytes(a.Link(), b.Link())) {
      a.Skip();
      b.Skip();
      continue;
    }
    if (*ha == Item::Subtree || *hb == Item::Subtree) {
      // Open the higher subtree first, so that the lower one can still meet its twin; a
      // subtree facing a record or the end is opened, since it may hold keys before it.
      bool openA = *ha == Item::Subtree, openB = *hb == Item::Subtree;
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

    Result<void> noted;
    if (*hb == Item::End || (*ha == Item::Leaf && a.Key() < b.Key())) {
      noted = record(ChangeKind::Deleted, a.Key(), a.Value(), {});
      a.Skip();
    } else if (*ha == Item::End || b.Key() < a.Key()) {
      noted = record(ChangeKind::Created, b.Key(), {}, b.Value());
      b.Skip();
    } else {
      if (!SameBytes(a.Value(), b.Value())) {
        noted = record(ChangeKind::Updated, a.Key(), a.Value(), b.Value());
      }
      a.Skip();
      b.Skip();
    }
    if (!noted) return std::unexpected(noted.error());
  }
  return diff;
}

Result<RepoDiff> DiffRepositories(const Repository& before, const Repository& after) {
  return DiffRepositories(SideOf(before), SideOf(after));
}

Result<IndexedCar> IndexedCar::Build(std::span<const uint8_t> car, ThreadPool* pool) {
  auto index = CarIndex::Build(car, pool);
  if (!index) return std::unexpected(index.error());
  const Cid root = index->Roots().front();
  auto block = index->Find(root);
  if (!block) return Fail("commit block not found: " + root.String());
  auto commit = DecodeCommit(*block);
  if (!commit) return std::unexpected(commit.error());
  return IndexedCar(std::move(*index), std::move(*commit), root);
}

RepoSide IndexedCar::Side() const {
  return RepoSide{commit_, commitCid_, [this](const Cid& cid) { return index_.Find(cid); }};
}

Result<RepoDiff> DiffCars(std::span<const uint8_t> before, std::span<const uint8_t> after) {
  auto oldCar = IndexedCar::Build(before);
  if (!oldCar) return Sided(true, oldCar.error());
  auto newCar = IndexedCar::Build(after);
  if (!newCar) return Sided(false, newCar.error());
  return DiffRepositories(oldCar->Side(), newCar->Side());
}

}  // namespace kelpo::atproto

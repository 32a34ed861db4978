// The editable MST: insertion splits the gap a new key falls in, deletion merges the
// two subtrees around the removed key, and the root grows or shrinks by whole layers,
// so the result is always the canonical tree of its keys.
#include "atproto/repo/mst_tree.h"

#include <algorithm>
#include <utility>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cbor_writer.h"
#include "atproto/repo/mst_cursor.h"
#include "atproto/repo/mst_key.h"

namespace kelpo::atproto {

// Keeps an MST as owned nodes that begin as stubs, a CID and perhaps a layer, and are filled by
// Load when an operation reaches them. Put goes down to the key's layer and splits the gap there;
// Delete merges the subtrees a key leaves behind; both mark the changed path dirty. Root has
// Encode write the dirty nodes, children before the parent that links them, and keep the blocks in
// newBlocks_. Load must come before a node's entries or gaps are used, since a stub looks empty.
struct MstTree::Node {
  struct Entry {
    std::string key;
    Cid value;
    std::unique_ptr<Node> right;
  };

  Cid cid;              // the stored node's CID while it is unchanged
  bool loaded = false;  // entries and children read (or built here)
  bool dirty = false;   // changed since it was last encoded
  int layer = -1;       // -1 while not known
  std::unique_ptr<Node> left;
  std::vector<Entry> entries;

  bool Empty() const { return entries.empty() && !left; }
  // Index of the first entry whose key is not less than `key`.
  size_t LowerBound(std::string_view key) const {
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    return static_cast<size_t>(it - entries.begin());
  }
  // The subtree holding the keys between entry i-1 and entry i.
  std::unique_ptr<Node>& Gap(size_t i) { return i == 0 ? left : entries[i - 1].right; }
};

namespace {

using Node = MstTree::Node;

// Neither loaded nor dirty, so Encode returns `cid` without reading the block; subtrees that no
// operation reaches may be absent from the source.
std::unique_ptr<Node> StubNode(const Cid& cid, int layer) {
  auto n = std::make_unique<Node>();
  n->cid = cid;
  n->layer = layer;
  return n;
}

// Loaded, so Load never looks for its block; dirty, so Encode computes the CID that is not set
// here.
std::unique_ptr<Node> FreshNode(int layer) {
  auto n = std::make_unique<Node>();
  n->loaded = true;
  n->dirty = true;
  n->layer = layer;
  return n;
}

std::vector<uint8_t> EmptyNodeBytes() {
  CborWriter w;
  w.MapHeader(2);
  w.Text("e");
  w.ArrayHeader(0);
  w.Text("l");
  w.Null();
  return w.Take();
}

}  // namespace

const Cid& EmptyMstRoot() {
  static const Cid cid = Cid::Sha256(kCodecDagCbor, EmptyNodeBytes());
  return cid;
}

MstTree::MstTree() : root_(FreshNode(0)) {}

MstTree::MstTree(const Cid& root, MstBlockLookup lookup)
    : root_(StubNode(root, -1)),
      ownBlocks_(std::make_unique<BlockLookupSource>(std::move(lookup))),
      blocks_(ownBlocks_.get()) {}

MstTree::MstTree(const Cid& root, const BlockSource& blocks)
    : root_(StubNode(root, -1)), blocks_(&blocks) {}

// Defaulted here because unique_ptr<Node> needs the complete Node. A move keeps blocks_ valid, as
// an owned source lives on the heap, but leaves the old tree without a root, so it must not be
// edited.
MstTree::~MstTree() = default;
MstTree::MstTree(MstTree&&) noexcept = default;
MstTree& MstTree::operator=(MstTree&&) noexcept = default;

namespace {

// How the editable tree words a fault of the node it reads.
std::string NodeFaultText(const MstCursor& cursor, const Error& error) {
  switch (cursor.Fault()) {
    case MstFault::kMalformed:
      return cursor.FaultCause().message;
    case MstFault::kFirstPrefix:
    case MstFault::kPrefixTooLong:
      return "bad key prefix";
    case MstFault::kKeyTooLong:
    case MstFault::kEmptyKey:
      return "bad key length";
    case MstFault::kOutOfOrder:
      return "keys out of order";
    case MstFault::kWrongLayer:
      return "key \"" + cursor.FaultKey() + "\" on the wrong layer";
    case MstFault::kSubtreeAtLayer0:
    case MstFault::kLeftAtLayer0:
      return "subtree below layer 0";
    case MstFault::kRootWithoutEntries:
      return "root without entries points down";
    case MstFault::kEmptyNode:
      return "empty node inside the tree";
    default:
      return error.message;
  }
}

}  // namespace

// Reads the node's block with the cursor, which checks it: its keys, their layers (`layer`,
// or for the root the layer of its first key) and its subtrees' place; the subtrees become
// stubs, read when an operation reaches them.
Result<void> MstTree::Load(Node& node, int layer) {
  // This also protects edits: reading a loaded node again would overwrite its changes.
  if (node.loaded) return Ok();
  std::string where = "MST node " + node.cid.String();
  std::optional<std::span<const uint8_t>> block;
  if (blocks_) block = blocks_->Find(node.cid);
  if (!block) return Fail("missing MST block " + node.cid.String());
  if (!(Cid::Sha256(kCodecDagCbor, *block) == node.cid)) return Fail(where + ": hash mismatch");

  MstCursor cursor(*blocks_, MstWalkChecks{.shape = true, .keyLayer = {}});
  auto failed = [&](const Error& error) { return Fail(where + ": " + NodeFaultText(cursor, error)); };
  if (auto started = cursor.Start(node.cid.Bytes(), layer >= 0 ? std::optional<int>(layer) : std::nullopt);
      !started) {
    return failed(started.error());
  }
  // Asked before the walk, since Peek moves past finished nodes and at the end none may be left to
  // ask.
  const int nodeLayer = cursor.NodeLayer();
  // Collected in locals, so a failure midway leaves the node a stub that can be loaded again.
  std::vector<Node::Entry> entries;
  std::unique_ptr<Node> left;
  while (true) {
    auto item = cursor.Peek();
    if (!item) return failed(item.error());
    if (*item == MstCursor::Item::End) break;
    if (*item == MstCursor::Item::Entry) {
      auto value = Cid::FromBytes(cursor.Value());
      if (!value) return Wrap(where, value.error());
      entries.push_back(Node::Entry{std::string(cursor.Key()), *value, nullptr});
    } else {
      auto cid = Cid::FromBytes(cursor.Link());
      if (!cid) return Wrap(where, cid.error());
      auto stub = StubNode(*cid, cursor.Layer());
      if (cursor.IsLeft()) {
        left = std::move(stub);
      } else {
        // A right subtree follows its entry directly, so that entry is the last one pushed.
        entries.back().right = std::move(stub);
      }
    }
    // Subtrees are stepped over too, never opened, so just this one node is read.
    cursor.Skip();
  }
  node.left = std::move(left);
  node.entries = std::move(entries);
  node.layer = nodeLayer;
  node.loaded = true;
  return Ok();
}

// Goes down one gap per layer. Nothing is returned only when the gap for the key has no subtree; a
// node the source lacks is an error, not an absent key.
Result<std::optional<Cid>> MstTree::Get(std::string_view key) {
  Node* node = root_.get();
  int layer = -1;
  while (node) {
    if (auto ok = Load(*node, layer); !ok) return std::unexpected(ok.error());
    size_t i = node->LowerBound(key);
    if (i < node->entries.size() && node->entries[i].key == key) return node->entries[i].value;
    layer = node->layer - 1;
    node = node->Gap(i).get();
  }
  return std::optional<Cid>{};
}

Result<void> MstTree::Put(std::string_view key, const Cid& value) {
  if (key.empty() || key.size() > kMaxMstKeyBytes) return Fail("bad MST key length");
  if (auto ok = Load(*root_, -1); !ok) return ok;
  int height = MstKeyHeight(key);
  if (root_->Empty()) {
    root_ = FreshNode(height);
  }
  // Adds one node per layer: a root at layer 1 and a key of layer 3 give an entryless node at
  // layer 2 under a new root at layer 3. An empty root is dropped, not linked.
  while (root_->layer < height) {
    auto up = FreshNode(root_->layer + 1);
    if (!root_->Empty()) up->left = std::move(root_);
    root_ = std::move(up);
  }
  return InsertAt(*root_, key, value, height);
}

// Needs a loaded node at or above `height`, which Put ensures by growing the root first.
Result<void> MstTree::InsertAt(Node& node, std::string_view key, const Cid& value, int height) {
  size_t i = node.LowerBound(key);
  if (i < node.entries.size() && node.entries[i].key == key) {
    node.entries[i].value = value;
    node.dirty = true;
    return Ok();
  }
  if (node.layer == height) {
    auto halves = Split(std::move(node.Gap(i)), key);
    if (!halves) return std::unexpected(halves.error());
    // The lower half stays before the new entry and the upper half becomes its right subtree,
    // which keeps the key order.
    node.Gap(i) = std::move(halves->first);
    node.entries.insert(node.entries.begin() + static_cast<ptrdiff_t>(i),
                        Node::Entry{std::string(key), value, std::move(halves->second)});
    node.dirty = true;
    return Ok();
  }
  auto& gap = node.Gap(i);
  // No layer is skipped: a key of layer 1 under a node at layer 3 gets an entryless node at layer
  // 2.
  if (!gap) gap = FreshNode(node.layer - 1);
  if (auto ok = Load(*gap, node.layer - 1); !ok) return ok;
  node.dirty = true;
  return InsertAt(*gap, key, value, height);
}

// Cuts a subtree around a key it does not hold, reading one node per layer. Entries b, d, f cut at
// e give i = 2: the gap between d and f is cut first, then lo takes b, d and the lower half, hi
// the upper half and f.
Result<std::pair<std::unique_ptr<Node>, std::unique_ptr<Node>>> MstTree::Split(
    std::unique_ptr<Node> node, std::string_view key) {
  using Halves = std::pair<std::unique_ptr<Node>, std::unique_ptr<Node>>;
  if (!node) return Halves{};
  if (auto ok = Load(*node, node->layer); !ok) return std::unexpected(ok.error());
  size_t i = node->LowerBound(key);
  auto inner = Split(std::move(node->Gap(i)), key);
  if (!inner) return inner;
  auto lo = FreshNode(node->layer);
  auto hi = FreshNode(node->layer);
  lo->left = std::move(node->left);
  for (size_t j = 0; j < i; ++j) lo->entries.push_back(std::move(node->entries[j]));
  // With i = 0 this gap is `left` itself, already moved out for the inner cut.
  lo->Gap(i) = std::move(inner->first);
  hi->left = std::move(inner->second);
  for (size_t j = i; j < node->entries.size(); ++j) hi->entries.push_back(std::move(node->entries[j]));
  // Only a half with neither entries nor subtree becomes null; one with just a subtree stays, to
  // keep layers one apart.
  if (lo->Empty()) lo.reset();
  if (hi->Empty()) hi.reset();
  return Halves{std::move(lo), std::move(hi)};
}

// Both nodes must be of the same layer, with all keys of `a` below those of `b`. The subtrees that
// meet in the middle are joined the same way, one layer down.
Result<std::unique_ptr<Node>> MstTree::Merge(std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
  if (!a) return b;
  if (!b) return a;
  if (auto ok = Load(*a, a->layer); !ok) return std::unexpected(ok.error());
  if (auto ok = Load(*b, b->layer); !ok) return std::unexpected(ok.error());
  auto& last = a->Gap(a->entries.size());
  auto middle = Merge(std::move(last), std::move(b->left));
  if (!middle) return middle;
  // Must precede the appending, after which this gap would be the one behind b's last entry.
  a->Gap(a->entries.size()) = std::move(*middle);
  for (auto& e : b->entries) a->entries.push_back(std::move(e));
  a->dirty = true;
  return a;
}

Result<void> MstTree::Delete(std::string_view key) {
  if (auto ok = Load(*root_, -1); !ok) return ok;
  if (auto ok = DeleteFrom(*root_, key); !ok) return ok;
  // A root left without entries gives way to the layer below it.
  while (root_->entries.empty() && root_->left) {
    auto below = std::move(root_->left);
    // Loaded before it becomes the root: a stub looks empty, and the check after the loop would
    // replace it with an empty tree.
    if (auto ok = Load(*below, below->layer); !ok) return ok;
    root_ = std::move(below);
  }
  if (root_->Empty()) root_ = FreshNode(0);
  return Ok();
}

Result<void> MstTree::DeleteFrom(Node& node, std::string_view key) {
  size_t i = node.LowerBound(key);
  if (i < node.entries.size() && node.entries[i].key == key) {
    auto merged = Merge(std::move(node.Gap(i)), std::move(node.entries[i].right));
    if (!merged) return std::unexpected(merged.error());
    node.entries.erase(node.entries.begin() + static_cast<ptrdiff_t>(i));
    node.Gap(i) = std::move(*merged);
    node.dirty = true;
    return Ok();
  }
  auto& gap = node.Gap(i);
  // Callers mark nodes dirty only after success, so deleting an absent key changes nothing.
  if (!gap) return Fail("key \"" + std::string(key) + "\" is not in the tree");
  if (auto ok = Load(*gap, node.layer - 1); !ok) return ok;
  if (auto ok = DeleteFrom(*gap, key); !ok) return ok;
  // Checked again at each layer on the way up, so a whole chain of emptied nodes disappears.
  if (gap->Empty()) gap.reset();
  node.dirty = true;
  return Ok();
}

Result<Cid> MstTree::Encode(Node& node) {
  // A change is found only through dirty ancestors, which is why edits mark the whole path.
  if (!node.dirty) return node.cid;
  std::optional<Cid> left;
  if (node.left) {
    auto cid = Encode(*node.left);
    if (!cid) return cid;
    left = *cid;
  }
  CborWriter w;
  w.MapHeader(2);
  w.Text("e");
  w.ArrayHeader(node.entries.size());
  std::string_view previous;
  for (auto& e : node.entries) {
    std::optional<Cid> right;
    if (e.right) {
      auto cid = Encode(*e.right);
      if (!cid) return cid;
      right = *cid;
    }
    // `previous` starts empty in each node, so the first entry has prefix 0. After "app/a1", the
    // key "app/a2" is stored as prefix 5 and suffix "2".
    size_t prefix = MstCommonPrefix(previous, e.key);
    w.MapHeader(4);
    w.Text("k");
    w.Bytes({reinterpret_cast<const uint8_t*>(e.key.data()) + prefix, e.key.size() - prefix});
    w.Text("p");
    w.Unsigned(prefix);
    w.Text("t");
    if (right) w.Link(*right); else w.Null();
    w.Text("v");
    w.Link(e.value);
    previous = e.key;
  }
  w.Text("l");
  if (left) w.Link(*left); else w.Null();
  auto bytes = w.Take();
  node.cid = Cid::Sha256(kCodecDagCbor, bytes);
  node.dirty = false;
  // Not cleared between calls, so blocks of earlier roots stay in the map.
  newBlocks_.insert_or_assign(node.cid, std::move(bytes));
  return node.cid;
}

Result<Cid> MstTree::Root() {
  if (!root_->loaded && !root_->dirty) return root_->cid;
  return Encode(*root_);
}

}  // namespace kelpo::atproto

// Repository verification: the tree walk with its shape checks, the commit's did and
// signature, and the outcome's texts.
#include "atproto/repo/repo_verify.h"

#include <algorithm>
#include <vector>

#include "atproto/encoding/cbor.h"
#include "atproto/repo/mst_key.h"
#include "atproto/repo/mst_node.h"
#include "atproto/encoding/sha256.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

// How often the walk gives the CAR's pages back (Repository::ReleasePages), in MST nodes.
constexpr size_t kReleaseEveryNodes = 4096;

std::string CidText(std::span<const uint8_t> bytes) {
  auto cid = Cid::FromBytes(bytes);
  return cid ? cid->String() : std::string("<invalid cid>");
}

// A key as JSON text, so that odd bytes show escaped and quoted.
std::string Quoted(std::string_view key) {
  return nlohmann::json(std::string(key)).dump(-1, ' ', true,
                                               nlohmann::json::error_handler_t::replace);
}

std::string_view StatusName(SignatureStatus s) {
  switch (s) {
    case SignatureStatus::Valid:
      return "valid";
    case SignatureStatus::Invalid:
      return "invalid";
    case SignatureStatus::NotChecked:
      break;
  }
  return "not checked";
}

// What the walk needs to know of each record, in key order, worked out on the pool before
// it: the layer the key's hash gives and whether the record's block is in the CAR.
struct RecordFacts {
  std::vector<uint8_t> layer;
  std::vector<uint8_t> present;  // bytes, so that chunks on other threads may write them
};

RecordFacts GatherRecordFacts(const Repository& repo, ThreadPool* pool) {
  const size_t n = repo.RecordCount();
  RecordFacts facts;
  facts.layer.resize(n);
  facts.present.resize(n);
  auto gather = [&](size_t first, size_t begin, size_t end) {
    Sha256 hasher;
    for (size_t i = first + begin; i < first + end; ++i) {
      if (i + 8 < first + end) repo.Blocks().Prefetch(repo.CidBytesAt(i + 8));
      facts.layer[i] = static_cast<uint8_t>(MstKeyHeight(repo.KeyAt(i), hasher));
      facts.present[i] = repo.Blocks().FindSlot(repo.CidBytesAt(i)) != CarIndex::kNotFound;
    }
  };
  // A batch at a time, the CAR's pages given back after each.
  constexpr size_t kBatch = 16384;
  for (size_t first = 0; first < n; first += kBatch) {
    const size_t count = std::min(kBatch, n - first);
    if (pool) {
      pool->ParallelFor(count, 512, [&](size_t begin, size_t end) { gather(first, begin, end); });
    } else {
      gather(first, 0, count);
    }
    repo.ReleasePages();
  }
  return facts;
}

}  // namespace

int KeyLayer(std::string_view key) { return MstKeyHeight(key); }

size_t CommonPrefixLength(std::string_view a, std::string_view b) { return MstCommonPrefix(a, b); }

// Iterative in-order walk; each frame is one node with its layer and the index of its
// next entry. A node's layer is its parent's less one; the root's is its first key's.
Result<TreeCounts> VerifyTree(const Repository& repo, ThreadPool* pool) {
  struct Frame {
    MstNodeView node;
    int layer = 0;
    size_t next = 0;
    std::string key;  // the previous key within this node
  };
  std::vector<Frame> stack;
  size_t depth = 0;
  TreeCounts counts;
  Sha256 hasher;
  const RecordFacts facts = GatherRecordFacts(repo, pool);
  std::string previous;  // the previous key of the whole walk
  bool any = false;

  // Decodes the node at `link` into the frame at `depth` and enters it, then its left
  // subtrees down to the bottom.
  auto enter = [&](std::span<const uint8_t> link, int layer, bool root) -> Result<void> {
    while (!link.empty()) {
      const size_t slot = repo.Blocks().FindSlot(link);
      if (slot == CarIndex::kNotFound) return Fail("MST node block not found: " + CidText(link));
      if ((counts.nodes + 1) % kReleaseEveryNodes == 0) repo.ReleasePages();
      if (depth == stack.size()) stack.emplace_back();
      Frame& frame = stack[depth];
      frame.next = 0;
      frame.key.clear();
      if (auto node = DecodeMstNode(repo.Blocks().SlotData(slot), frame.node); !node) {
        return Wrap("malformed MST node " + CidText(link), node.error());
      }
      ++counts.nodes;
      const MstNodeView& node = frame.node;
      if (node.entries.empty()) {
        if (node.left.empty()) {
          if (root) return {};  // the empty repository
          return Fail("empty MST node " + CidText(link));
        }
        if (root) return Fail("the root MST node " + CidText(link) + " has no entries");
      }
      if (root) {
        if (node.entries.empty()) return Fail("the root MST node has no entries");
        layer = MstKeyHeight(AsText(node.entries.front().suffix), hasher);
        root = false;
      }
      if (layer < 0) return Fail("MST node " + CidText(link) + " is below layer 0");
      frame.layer = layer;
      ++depth;
      link = node.left;
      --layer;
    }
    return {};
  };

  const Cid& data = repo.GetCommit().data;
  if (!repo.GetBlock(data)) return Fail("the commit's data " + data.String() + " is not in the repository");
  if (auto r = enter(data.Bytes(), 0, true); !r) return std::unexpected(r.error());
  while (depth > 0) {
    Frame& frame = stack[depth - 1];
    if (frame.next == frame.node.entries.size()) {
      --depth;
      continue;
    }
    const MstEntryView& e = frame.node.entries[frame.next];
    if (e.prefix > frame.key.size()) {
      return Fail("MST prefix length " + std::to_string(e.prefix) + " is longer than the previous key");
    }
    // The prefix length must be all the key shares with the one before it in its node.
    const size_t shared =
        e.prefix + CommonPrefixLength(std::string_view(frame.key).substr(e.prefix), AsText(e.suffix));
    frame.key.resize(static_cast<size_t>(e.prefix));
    frame.key.append(AsText(e.suffix));
    const std::string& key = frame.key;
    if (frame.next > 0 && shared != e.prefix) {
      return Fail("key " + Quoted(key) + " gives prefix length " + std::to_string(e.prefix) +
                  ", it shares " + std::to_string(shared) + " bytes with the key before it");
    }
    if (any && !(previous < key)) {
      return Fail("keys out of order: " + Quoted(key) + " after " + Quoted(previous));
    }
    // The walk meets the records in key order, as the facts were gathered.
    const size_t at = counts.records;
    const bool known = at < facts.layer.size() && repo.KeyAt(at) == key;
    const int layer = known ? facts.layer[at] : MstKeyHeight(key, hasher);
    if (layer != frame.layer) {
      return Fail("key " + Quoted(key) + " is at layer " + std::to_string(frame.layer) +
                  ", its hash gives layer " + std::to_string(layer));
    }
    const bool present =
        known ? facts.present[at] : repo.Blocks().FindSlot(e.value) != CarIndex::kNotFound;
    if (!present) {
      return Fail("record block missing for " + Quoted(key) + " (" + CidText(e.value) + ")");
    }
    previous = key;
    any = true;
    ++counts.records;
    const int below = frame.layer - 1;
    const bool hasLeft = frame.next == 0 && !frame.node.left.empty();
    if (frame.layer == 0 && (!e.tree.empty() || hasLeft)) {
      return Fail("the MST node holding " + Quoted(key) + " is at layer 0 and has a subtree");
    }
    auto tree = e.tree;
    ++frame.next;
    // `frame` may move once a deeper frame is added.
    if (auto r = enter(tree, below, false); !r) return std::unexpected(r.error());
  }
  repo.ReleasePages();
  return counts;
}

std::string RepoVerification::Line() const {
  std::string line;
  if (!DidMatches()) {
    line += "commit did " + did + " is not the account's (" + *expectedDid + "); ";
  }
  line += "signature ";
  line += StatusName(signature);
  if (signature == SignatureStatus::Valid) {
    line += " (" + key + ")";
  } else if (signature == SignatureStatus::NotChecked && offline) {
    line += " (offline)";
  }
  if (!signatureDetail.empty() && signature != SignatureStatus::Valid) {
    line += ": " + signatureDetail;
  }
  line += treeError ? "; tree invalid: " + *treeError : std::string("; tree valid");
  line += "; " + std::to_string(records) + " records, " + std::to_string(blocks) + " blocks";
  return line;
}

nlohmann::ordered_json RepoVerification::Json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["verified"] = Verified();
  out["did"] = did;
  if (expectedDid) out["expectedDid"] = *expectedDid;
  out["didMatches"] = DidMatches();
  nlohmann::ordered_json sig = nlohmann::ordered_json::object();
  sig["status"] = std::string(StatusName(signature));
  if (!key.empty()) sig["key"] = key;
  if (offline) sig["offline"] = true;
  if (!signatureDetail.empty()) sig["detail"] = signatureDetail;
  out["signature"] = std::move(sig);
  nlohmann::ordered_json tree = nlohmann::ordered_json::object();
  tree["valid"] = TreeValid();
  if (treeError) tree["error"] = *treeError;
  out["tree"] = std::move(tree);
  out["records"] = records;
  out["blocks"] = blocks;
  return out;
}

RepoVerification VerifyRepository(const Repository& repo,
                                  const std::optional<std::string>& expectedDid,
                                  const SigningKeySource& source, ThreadPool* pool) {
  RepoVerification v;
  v.did = repo.Did();
  v.expectedDid = expectedDid;
  v.blocks = repo.BlockCount();
  v.records = repo.RecordCount();

  if (!source.key) {
    v.signature = SignatureStatus::NotChecked;
    v.signatureDetail = source.unavailable;
    v.offline = source.offline;
  } else {
    v.key = std::string(CurveName(source.key->GetCurve())) + " key " + source.key->DidKey();
    auto block = repo.GetBlock(repo.CommitCid());
    auto checked = block ? VerifyCommitSignature(*block, *source.key)
                         : Result<void>(Fail("commit block not found"));
    if (checked) {
      v.signature = SignatureStatus::Valid;
    } else {
      v.signature = SignatureStatus::Invalid;
      v.signatureDetail = checked.error().message;
    }
  }

  auto tree = VerifyTree(repo, pool);
  if (tree) {
    v.records = tree->records;
  } else {
    v.treeError = tree.error().message;
  }
  return v;
}

}  // namespace kelpo::atproto

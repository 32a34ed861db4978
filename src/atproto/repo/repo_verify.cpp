// Repository verification: the tree walk with its shape checks, the commit's did and
// signature, and the outcome's texts.
#include "atproto/repo/repo_verify.h"

#include <algorithm>
#include <vector>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/sha256.h"
#include "atproto/repo/mst_cursor.h"
#include "atproto/repo/mst_key.h"
#include "core/thread_pool.h"

namespace kelpo::atproto {
namespace {

// How often the walk gives the CAR's pages back (Repository::ReleasePages), in MST nodes.
constexpr size_t kReleaseEveryNodes = 4096;

std::string_view StatusName(SignatureStatus s) {
  switch (s) {
    case SignatureStatus::Valid:
      return "valid";
    case SignatureStatus::Invalid:
      return "invalid";
    // Leaves the switch for the shared text below, which also serves as the return value for the
    // compiler's sake of a complete function.
    case SignatureStatus::NotChecked:
      break;
  }
  return "not checked";
}

// What the walk needs to know of each record, in key order, worked out on the pool before
// it: the layer the key's hash gives and whether the record's block is in the CAR.
struct RecordFacts {
  // One byte is enough: a SHA-256 hash has 256 bits, and zero bits counted in pairs give at most
  // 128.
  std::vector<uint8_t> layer;
  std::vector<uint8_t> present;  // bytes, so that chunks on other threads may write them
};

RecordFacts GatherRecordFacts(const Repository& repo, ThreadPool* pool) {
  const size_t n = repo.RecordCount();
  RecordFacts facts;
  facts.layer.resize(n);
  facts.present.resize(n);
  // Works on records first + begin up to, but not including, first + end. Each call has its own
  // hasher and writes only the elements of its own range, so calls on different threads share no
  // mutable element.
  auto gather = [&](size_t first, size_t begin, size_t end) {
    Sha256 hasher;
    for (size_t i = first + begin; i < first + end; ++i) {
      // Asks for the block index entry eight records ahead, so that the lookup below is likelier
      // to find it in cache. The bound keeps the look-ahead inside this chunk.
      if (i + 8 < first + end) repo.Blocks().Prefetch(repo.CidBytesAt(i + 8));
      facts.layer[i] = static_cast<uint8_t>(MstKeyHeight(repo.KeyAt(i), hasher));
      facts.present[i] = repo.Blocks().FindSlot(repo.CidBytesAt(i)) != CarIndex::kNotFound;
    }
  };
  // A batch at a time, the CAR's pages given back after each.
  constexpr size_t kBatch = 16384;
  // The last batch may be short: 40000 records are taken as 16384, 16384 and 7232. With no records
  // the loop does not run and both lists stay empty.
  for (size_t first = 0; first < n; first += kBatch) {
    const size_t count = std::min(kBatch, n - first);
    if (pool) {
      // Chunk bounds are relative to the batch, which is why the batch's start is passed along to
      // be added.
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

// The cursor's walk with the shape checks, every subtree opened. The keys' layers come from
// the facts gathered ahead, since the walk meets the records in the order they were gathered.
Result<TreeCounts> VerifyTree(const Repository& repo, ThreadPool* pool) {
  const RecordFacts facts = GatherRecordFacts(repo, pool);
  MstWalkChecks checks;
  checks.shape = true;
  // The hasher is held by shared pointer so that the closure stays copyable and its const call
  // operator can still change the hasher's state. The closure refers to the facts and the
  // repository, so both must outlive the cursor.
  checks.keyLayer = [&repo, &facts, hasher = std::make_shared<Sha256>()](std::string_view key,
                                                                         size_t at) -> int {
    // A gathered layer is used only when the record at that position has this very key. If the
    // positions do not line up, the key is hashed again, so a mismatch costs time but does not
    // give a wrong layer.
    if (at < facts.layer.size() && repo.KeyAt(at) == key) return facts.layer[at];
    return MstKeyHeight(key, *hasher);
  };
  TreeCounts counts;

  const Cid& data = repo.GetCommit().data;
  // Tested ahead of the walk so that a missing root is reported as the commit's fault, with its
  // own text.
  if (!repo.GetBlock(data)) return Fail("the commit's data " + data.String() + " is not in the repository");
  MstCursor cursor(repo.Blocks(), checks);
  if (auto r = cursor.Start(data.Bytes()); !r) return std::unexpected(r.error());
  while (true) {
    // Peek tells what comes next without passing it: Open descends into a subtree, Skip moves
    // beyond a record. Shape faults come back as errors from these cursor calls.
    auto item = cursor.Peek();
    if (!item) return std::unexpected(item.error());
    if (*item == MstCursor::Item::End) break;
    if (*item == MstCursor::Item::Subtree) {
      if (auto r = cursor.Open(); !r) return std::unexpected(r.error());
      if (cursor.NodesRead() % kReleaseEveryNodes == 0) repo.ReleasePages();
      continue;
    }
    const size_t at = cursor.Ordinal();
    // The same position check as for the layers. When it fails, presence is looked up directly by
    // the CID found in the tree.
    const bool known = at < facts.present.size() && repo.KeyAt(at) == cursor.Key();
    const bool present =
        known ? facts.present[at] : repo.Blocks().FindSlot(cursor.Value()) != CarIndex::kNotFound;
    if (!present) {
      return Fail("record block missing for " + QuotedMstKey(cursor.Key()) + " (" +
                  Cid::TextOf(cursor.Value()) + ")");
    }
    ++counts.records;
    cursor.Skip();
  }
  counts.nodes = cursor.NodesRead();
  repo.ReleasePages();
  return counts;
}

std::string RepoVerification::Line() const {
  std::string line;
  if (!DidMatches()) {
    // The expected did can be dereferenced here, because DidMatches is false only when one was
    // given.
    line += "commit did " + did + " is not the account's (" + *expectedDid + "); ";
  }
  line += "signature ";
  line += StatusName(signature);
  if (signature == SignatureStatus::Valid) {
    line += " (" + key + ")";
  } else if (signature == SignatureStatus::NotChecked && offline) {
    line += " (offline)";
  }
  // A detail is shown only for a signature that is not valid. Offline with the detail "timeout",
  // the line begins "signature not checked (offline): timeout; tree valid".
  if (!signatureDetail.empty() && signature != SignatureStatus::Valid) {
    line += ": " + signatureDetail;
  }
  line += treeError ? "; tree invalid: " + *treeError : std::string("; tree valid");
  line += "; " + std::to_string(records) + " records, " + std::to_string(blocks) + " blocks";
  return line;
}

// The ordered object keeps members in the order they are added here. Optional ones are left out
// when they have no value, rather than written as null.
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
  // A provisional count from the loaded repository. It is replaced by the walk's own count when
  // the tree is valid, and stands when the walk fails.
  v.records = repo.RecordCount();

  // Without a key the signature stays unchecked, which Failed does not count as a fault but which
  // keeps Verified false.
  if (!source.key) {
    v.signature = SignatureStatus::NotChecked;
    v.signatureDetail = source.unavailable;
    v.offline = source.offline;
  } else {
    v.key = std::string(CurveName(source.key->GetCurve())) + " key " + source.key->DidKey();
    auto block = repo.GetBlock(repo.CommitCid());
    // A missing commit block is turned into a failed check, so it is reported as an invalid
    // signature and not as an unchecked one.
    auto checked = block ? VerifyCommitSignature(*block, *source.key)
                         : Result<void>(Fail("commit block not found"));
    if (checked) {
      v.signature = SignatureStatus::Valid;
    } else {
      v.signature = SignatureStatus::Invalid;
      v.signatureDetail = checked.error().message;
    }
  }

  // Runs whatever became of the did and the signature, so one outcome can report several faults
  // together.
  auto tree = VerifyTree(repo, pool);
  if (tree) {
    v.records = tree->records;
  } else {
    v.treeError = tree.error().message;
  }
  return v;
}

}  // namespace kelpo::atproto

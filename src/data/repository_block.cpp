// Repository blocks by CID: the commit and tree nodes.
#include "data/repository_block.h"

#include <vector>

#include "atproto/encoding/data_model_json.h"
#include "atproto/repo/mst_key.h"
#include "atproto/repo/mst_node.h"
#include "core/utf8.h"

namespace kelpo {

namespace {

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// "layer 0, 3 entries: <first> to <last>". The keys are rebuilt from the node alone: its
// first entry carries its whole key, each later one the part after what it shares with the
// key before. A node whose prefixes do not add up gets its count only.
std::string NodeSummary(const atproto::MstNodeView& node) {
  const size_t count = node.entries.size();
  if (count == 0) return node.left.empty() ? "no entries" : "no entries, one subtree";
  std::vector<std::string> keys;
  keys.reserve(count);
  for (const atproto::MstEntryView& entry : node.entries) {
    const std::string& before = keys.empty() ? std::string() : keys.back();
    if (entry.prefix > before.size()) break;
    keys.push_back(before.substr(0, entry.prefix) + std::string(AsText(entry.suffix)));
  }
  const std::string entries = std::to_string(count) + (count == 1 ? " entry" : " entries");
  if (keys.size() != count || node.entries.front().prefix != 0) return entries;
  std::string line = "layer " + std::to_string(atproto::MstKeyHeight(keys.front())) + ", " +
                     entries + ": " + HexEscaped(keys.front());
  if (count > 1) line += " to " + HexEscaped(keys.back());
  return line;
}

}  // namespace

std::string_view BlockKindName(RepositoryBlock::Kind kind) {
  return kind == RepositoryBlock::Kind::Commit ? "commit" : "MST node";
}

Result<std::optional<RepositoryBlock>> RepositoryBlockWithCid(const RepoSnapshot& snapshot,
                                                              const atproto::Cid& cid) {
  if (!snapshot.HasRepository()) return std::optional<RepositoryBlock>();
  const atproto::Repository& repository = snapshot.Repository();
  // The commit on display (a live follow's newest, whose block is not in the file).
  if (auto newest = snapshot.CommitCid(); newest && *newest == cid) {
    auto json = snapshot.CommitBlockJson();
    if (!json) return std::unexpected(json.error());
    const atproto::Commit* commit = snapshot.SignedCommit();
    return RepositoryBlock{RepositoryBlock::Kind::Commit, cid, std::move(*json),
                           "rev " + (commit ? commit->rev : std::string())};
  }
  auto block = repository.GetBlock(cid);
  if (!block) block = snapshot.LiveTreeNode(cid);  // a node of a followed commit's tree
  if (!block) return std::optional<RepositoryBlock>();
  if (cid == repository.CommitCid()) {
    // The file's own commit, behind the one a follow has applied since.
    auto json = atproto::DataModelToJson(*block);
    if (!json) return Wrap("error decoding the commit block", json.error());
    return RepositoryBlock{RepositoryBlock::Kind::Commit, cid, std::move(*json),
                           "rev " + repository.GetCommit().rev + " (as the file holds it)"};
  }
  if (cid.Codec() != atproto::kCodecDagCbor) return std::optional<RepositoryBlock>();
  atproto::MstNodeView node;
  if (!atproto::DecodeMstNode(*block, node)) return std::optional<RepositoryBlock>();
  auto json = atproto::DataModelToJson(*block);
  if (!json) return Wrap("error decoding the MST node " + cid.String(), json.error());
  return RepositoryBlock{RepositoryBlock::Kind::MstNode, cid, std::move(*json), NodeSummary(node)};
}

}  // namespace kelpo

// Commit event checks, in the order that gives the clearest reason first.
#include "atproto/repo/commit_verifier.h"

#include <utility>

#include "atproto/repo/mst_proof.h"
#include "atproto/identity/syntax.h"

namespace kelpo::atproto {
namespace {

// Decides whether a commit event may be applied to the revision held, and returns at the first
// check that settles it. Comparisons of account, revision and previous root come first; then the
// event's blocks are indexed and hashed, the commit block is decoded and its signature verified,
// and at last the operations are replayed on the tree. The inverse and the forward replay each run
// when their inputs are there, and at least one must have succeeded.
CommitCheck Verdict(CommitCheckOutcome outcome, std::string reason) {
  return CommitCheck{outcome, std::move(reason), std::nullopt};
}

}  // namespace

CommitCheck CheckCommitEvent(CommitEvent event, const HeldRevision& held, const PublicKey& key,
                             const MstBlockLookup& previousTree) {
  // nullptr selects the pointer overload below, so this does not call itself.
  if (!previousTree) return CheckCommitEvent(std::move(event), held, key, nullptr);
  const BlockLookupSource source(previousTree);
  return CheckCommitEvent(std::move(event), held, key, &source);
}

CommitCheck CheckCommitEvent(CommitEvent event, const HeldRevision& held, const PublicKey& key,
                             const BlockSource* previousTree) {
  using enum CommitCheckOutcome;
  if (event.repo != held.did) return Verdict(Refused, "commit of another account");
  // Revisions are TIDs, whose text order is their time order.
  if (!held.rev.empty() && event.rev.size() == held.rev.size() && event.rev <= held.rev) {
    return Verdict(Stale, "");
  }
  if (event.tooBig) return Verdict(Gap, "too big to be sent whole");
  if (!event.since || *event.since != held.rev) {
    return Verdict(Gap, "it follows rev " + event.since.value_or("(none)") + ", not rev " + held.rev);
  }
  if (event.prevData && !(*event.prevData == held.data)) {
    return Verdict(Gap, "its previous tree " + event.prevData->String() + " is not the one held");
  }

  auto blocks = std::make_shared<EventBlocks>();
  // The bytes move to their final home before indexing, because the index keeps a span into them;
  // the shared pointer then carries both into the result.
  blocks->car = std::move(event.blocks);
  auto index = CarIndex::Build(blocks->car);
  if (!index) return Verdict(Refused, "blocks: " + index.error().message);
  blocks->index = std::move(*index);
  if (blocks->index.Roots().empty() || !(blocks->index.Roots()[0] == event.commit)) {
    return Verdict(Refused, "its blocks do not start from commit " + event.commit.String());
  }
  auto commitBlock = blocks->Find(event.commit);
  if (!commitBlock) return Verdict(Refused, "the commit block is missing");
  auto commit = DecodeCommit(*commitBlock);
  if (!commit) return Verdict(Refused, commit.error().message);
  if (commit->did != held.did) return Verdict(Refused, "the commit names " + commit->did);
  if (commit->version != 3) return Verdict(Refused, "commit version " + std::to_string(commit->version));
  if (commit->rev != event.rev || !ParseTID(commit->rev)) {
    return Verdict(Refused, "the commit's rev " + commit->rev + " is not the event's " + event.rev);
  }
  // The signature covers the commit and with it the tree root in commit->data, which both proofs
  // below are measured against.
  if (auto ok = VerifyCommitSignature(*commitBlock, key); !ok) {
    return Verdict(Refused, ok.error().message);
  }

  for (const auto& op : event.ops) {
    if (op.cid && !blocks->Find(*op.cid)) {
      return Verdict(Refused, "record " + op.path + " is not among the blocks");
    }
  }

  bool proven = false;
  std::unordered_map<Cid, std::vector<uint8_t>> newNodes;
  bool invertible = event.prevData.has_value();
  for (const auto& op : event.ops) {
    // A create is undone by taking the key out, but any other operation needs the old CID in prev.
    // One operation without it rules out the whole inverse proof.
    if (op.action != RepoOpAction::Create && !op.prev) invertible = false;
  }
  if (invertible) {
    // Only the event's own blocks are offered here, so it must carry each node that undoing the
    // operations reads.
    MstTree tree(commit->data, blocks->index);
    auto root = InvertRepoOps(tree, event.ops);
    if (!root) return Verdict(Refused, "proof: " + root.error().message);
    if (!(*root == held.data)) {
      return Verdict(Refused, "proof: undoing its operations gives " + root->String() + ", not " +
                                  held.data.String());
    }
    proven = true;
  }
  // When both proofs can run, both must hold; a failure here refuses the event even if the inverse
  // one passed.
  if (previousTree) {
    const BlockOverlay eventThenHeld(blocks->index, *previousTree);
    MstTree tree(held.data, eventThenHeld);
    auto root = ApplyRepoOps(tree, event.ops);
    if (!root) return Verdict(Refused, "operations: " + root.error().message);
    if (!(*root == commit->data)) {
      return Verdict(Refused, "its operations give the tree " + root->String() + ", not " +
                                  commit->data.String());
    }
    proven = true;
    newNodes = tree.NewBlocks();
  }
  if (!proven) return Verdict(Refused, "no proof: operations without prev and no tree held");

  VerifiedCommit verified{event.seq, std::move(event.time), std::move(*commit), event.commit,
                          std::move(event.ops), std::move(blocks), std::move(newNodes)};
  return CommitCheck{Verified, "", std::move(verified)};
}

}  // namespace kelpo::atproto

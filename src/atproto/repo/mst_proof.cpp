// Forward and inverse application of record operations.
#include "atproto/repo/mst_proof.h"

namespace kelpo::atproto {

// Runs a commit's operations over an MstTree, forwards or backwards. For each one the current
// value is read with Get and compared with what the operation claims, then changed with Put or
// Delete; the root is asked for once at the end. Edits made before a failing operation stay, so an
// error can leave the tree partly changed.
std::string_view RepoOpActionName(RepoOpAction action) {
  switch (action) {
    case RepoOpAction::Create:
      return "create";
    case RepoOpAction::Update:
      return "update";
    case RepoOpAction::Delete:
      return "delete";
  }
  return "?";
}

namespace {

std::unexpected<Error> OpFail(const RepoOp& op, const std::string& what) {
  return Fail(std::string(RepoOpActionName(op.action)) + " " + op.path + ": " + what);
}

}  // namespace

Result<Cid> ApplyRepoOps(MstTree& tree, std::span<const RepoOp> ops) {
  for (const auto& op : ops) {
    auto current = tree.Get(op.path);
    if (!current) return OpFail(op, current.error().message);
    if (op.action == RepoOpAction::Create) {
      if (*current) return OpFail(op, "the record already exists");
    } else {
      if (!*current) return OpFail(op, "no such record");
      // Without a prev only the presence of the key is checked.
      if (op.prev && !(**current == *op.prev)) return OpFail(op, "prev is not the record held");
    }
    Result<void> done;
    if (op.action == RepoOpAction::Delete) {
      done = tree.Delete(op.path);
    } else {
      if (!op.cid) return OpFail(op, "no record CID");
      done = tree.Put(op.path, *op.cid);
    }
    if (!done) return OpFail(op, done.error().message);
  }
  return tree.Root();
}

Result<Cid> InvertRepoOps(MstTree& tree, std::span<const RepoOp> ops) {
  // Last first, as operations may build on each other: after "create a = X, update a to Y", the
  // update must go back to X before undoing the create can find X and remove it.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    const auto& op = *it;
    auto current = tree.Get(op.path);
    if (!current) return OpFail(op, current.error().message);
    if (op.action == RepoOpAction::Delete) {
      if (*current) return OpFail(op, "the deleted record is still there");
    } else {
      if (!op.cid) return OpFail(op, "no record CID");
      if (!*current || !(**current == *op.cid)) return OpFail(op, "the new tree does not hold it");
    }
    Result<void> done;
    if (op.action == RepoOpAction::Create) {
      done = tree.Delete(op.path);
    } else {
      if (!op.prev) return OpFail(op, "no prev to undo it with");
      done = tree.Put(op.path, *op.prev);
    }
    if (!done) return OpFail(op, done.error().message);
  }
  return tree.Root();
}

}  // namespace kelpo::atproto

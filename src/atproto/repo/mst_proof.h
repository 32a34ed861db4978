// Record operations of a commit applied to an MST, and undone: the inductive proof of a
// commit event is that undoing its operations on the new tree, using only the blocks the
// event carries, gives the previous tree's root.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "atproto/encoding/cid.h"
#include "atproto/repo/mst_tree.h"
#include "core/error.h"

namespace kelpo::atproto {

enum class RepoOpAction { Create, Update, Delete };

// "create", "update", "delete".
std::string_view RepoOpActionName(RepoOpAction action);

struct RepoOp {
  RepoOpAction action = RepoOpAction::Create;
  std::string path;         // "<collection>/<rkey>"
  std::optional<Cid> cid;   // the new record (create, update)
  std::optional<Cid> prev;  // the record before (update, delete); may be unknown
};

// Applies `ops` in order and returns the new root. A create of a present key, an
// update or delete of an absent one, or a `prev` that differs from the value in the
// tree is an error naming the path.
Result<Cid> ApplyRepoOps(MstTree& tree, std::span<const RepoOp> ops);

// Undoes `ops` (in reverse order) and returns the root before them. Every update and
// delete must name its `prev`; the tree's current values must be the ops' results.
Result<Cid> InvertRepoOps(MstTree& tree, std::span<const RepoOp> ops);

}  // namespace kelpo::atproto

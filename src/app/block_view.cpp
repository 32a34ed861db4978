// ExplorerController: the block view. A `$link` that names no record may name a block of the
// repository that is not one: its commit, or a node of its tree (a commit's `data`, a node's
// subtrees). The view shows that block as the record pane shows records, its DAG-CBOR as
// data-model JSON, under a header saying what it is, which CID it has and what it holds (a
// node's keys are bytes in the JSON). Enter on its links walks on (subtrees, records); Left
// at the edge and q go back.
#include "app/explorer_controller.h"
#include "data/record_access.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {

bool ExplorerController::openBlock(const atproto::Cid& cid) {
  auto block = RepositoryBlockWithCid(*activePds, cid);
  if (!block) {
    Log("%s", block.error().message);
    return true;
  }
  if (!*block) return false;
  host_.HideCommandLine();
  auto shown = CommitCidOf(*activePds);
  if ((*block)->kind == RepositoryBlock::Kind::Commit && shown && *shown == cid) {
    (void)showCommit();  // the commit on display has a view of its own
    return true;
  }
  showBlockView(**block);
  return true;
}

bool ExplorerController::showBlockWithCid(const std::string& text) {
  auto cid = atproto::Cid::Parse(text);
  if (!cid || !activePds) return false;
  auto block = RepositoryBlockWithCid(*activePds, *cid);
  if (!block || !*block) return false;
  showBlockView(**block);
  return true;
}

void ExplorerController::showBlockView(const RepositoryBlock& block) {
  const std::string kind(BlockKindName(block.kind));
  std::vector<std::string> header{kind + " of at://" + activePds->AccountDid().String(),
                                  "CID " + block.cid.String(), block.summary};
  auto doc = JsonDocument::Layout(block.json);
  host_.ViewChanging();  // before the record pane shows another document
  blockCid_ = block.cid.String();
  blockKind_ = kind;
  if (doc) {
    recordPane_->SetDocument(kind, std::move(header), std::make_shared<JsonDocument>(std::move(*doc)));
  } else {
    recordPane_->SetMessage(kind, std::move(header), doc.error().message);
  }
  showView(View::Block, false);
  recordPane_->SetActive(true);
  documentView_->SetActive(true);
}

void ExplorerController::leaveBlock() {
  if (host_.GoBack()) return;
  leaveToListing();
}

}  // namespace kelpo

// ExplorerController: Enter on a record pane row opens the link the row holds. An at:// URI
// of this repository opens the record (the collection, the listing) as `show` does; one of
// another account loads that account as `getpds` does and opens the record once it is on
// display; a CID opens the record of this repository with that CID, the block view on its
// commit or a node of its tree (block_view.cpp), or the blob view on that blob; a DID (or a
// "handle" member) runs `whois`. A target that is not there is said in the log, and the view
// stays.
#include <algorithm>

#include "app/explorer_controller.h"
#include "app/explorer_models.h"
#include "atproto/identity/syntax.h"
#include "core/ascii_case.h"
#include "data/blob_index.h"
#include "data/record_access.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {

namespace {

bool OfAccount(const RepoSnapshot& pds, std::string_view authority) {
  return EqualsIgnoringAsciiCase(authority, pds.AccountDid().String()) ||
         EqualsIgnoringAsciiCase(authority, pds.LoadedBy().String());
}

}  // namespace

bool ExplorerController::runCommand(const std::vector<std::string>& words) {
  auto command = cli->GetCommandFor(words[0]);
  return command && command->Run(words);
}

void ExplorerController::openRowLink(int64_t line) {
  const auto& doc = recordPane_->Document();
  if (!doc || !activePds) return;
  const RowLink link = RowLinkOf(*doc, line);
  if (link.text.empty()) {
    Log("Nothing to open: %s holds no link.", doc->Path(line));
    return;
  }
  if (link.text.starts_with("at://")) {
    openAtUri(link.text);
  } else if (link.isCid || (link.member == "cid" && atproto::Cid::Parse(link.text))) {
    openCid(link.text);
  } else if (link.text.starts_with("did:") && atproto::ParseDID(link.text)) {
    (void)runCommand({"whois", link.text});
  } else if (link.member == "handle" && atproto::ParseHandle(link.text)) {
    (void)runCommand({"whois", link.text});
  } else {
    Log("Nothing to open: %s is not a link.", doc->Path(line));
  }
}

void ExplorerController::openAtUri(const std::string& uri) {
  std::string_view text = uri;
  if (text.size() > 5 && text.ends_with('/')) text.remove_suffix(1);
  auto parsed = atproto::ParseAtUri(text);
  if (!parsed) {
    Log("%s", parsed.error().message);
    return;
  }
  const std::string authority = parsed->authority.String();
  if (OfAccount(*activePds, authority)) {
    (void)cliShow({"show", uri});
    return;
  }
  // Another account: loaded as getpds loads it (the cache, progress, Ctrl-C), then opened.
  pendingLink_ = uri;
  pendingAuthority_ = authority;
  Log("Opening %s: loading %s", uri, authority);
  (void)runCommand({"getpds", authority});
  // Refused (another load runs), or answered at once from the cache (opened already).
  if (!host_.LoadInProgress()) forgetPendingLink();
}

void ExplorerController::forgetPendingLink() {
  pendingLink_.clear();
  pendingAuthority_.clear();
}

void ExplorerController::openPendingLink() {
  if (pendingLink_.empty()) return;
  const std::string uri = pendingLink_;
  const std::string authority = pendingAuthority_;
  forgetPendingLink();
  if (!activePds || !OfAccount(*activePds, authority)) return;  // another load came first
  (void)cliShow({"show", uri});
}

void ExplorerController::openCid(const std::string& text) {
  auto cid = atproto::Cid::Parse(text);
  if (!cid) {
    Log("invalid CID %s: %s", text, cid.error().message);
    return;
  }
  if (auto place = RecordWithCid(*activePds, *cid)) {
    host_.HideCommandLine();
    openCollection(place->collection, place->index, true);
    return;
  }
  if (openBlock(*cid)) return;
  auto blobs = CollectBlobs(*activePds);
  if (!blobs) {
    Log("%s", blobs.error().message);
    return;
  }
  const auto at = std::find_if(blobs->begin(), blobs->end(),
                               [&](const BlobEntry& b) { return b.cid == cid->String(); });
  if (at == blobs->end()) {
    Log("No record or blob of this repository has the CID %s", text);
    return;
  }
  const auto index = static_cast<int64_t>(at - blobs->begin());
  blobs_ = std::make_shared<const std::vector<BlobEntry>>(std::move(*blobs));
  keyList_->SetTitle("blobs");
  keyList_->SetModel(std::make_shared<BlobList>(blobs_), index);
  host_.HideCommandLine();
  showView(View::Blobs);
  keyList_->SetActive(false);
  recordPane_->SetActive(true);
  collectionView_->SetActive(true);
  showBlob(index);
}

}  // namespace kelpo

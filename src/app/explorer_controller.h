// ExplorerController: looking into the repository on display. It drives the listing of
// collections and the JSON pane beside it (the listing's "/" filter included), and owns the
// collection view (record keys beside the record pane), the blob view (the same row over the
// blob list), the commit view and the block view (the record pane alone: the commit, a node
// of the tree), each put in the upper part's place;
// the F1 overlay; copying to the terminal's clipboard (y, Y); and the commands show, commit,
// blobs, saveblob and help; Enter on a record pane row opens its link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/home_controller.h"
#include "data/blob_index.h"
#include "data/repository_block.h"
#include "data/models/repo_snapshot.h"
#include "data/repo.h"
#include "widgets/prompt_line.h"

namespace kelpo {

class HelpOverlay;
class KeyList;
class RecordPane;

class ExplorerController : public HomeController {
 public:
  explicit ExplorerController(HomeHost& host);

  enum class View { Listing, Collection, Blobs, Commit, Block };
  View CurrentView() const { return view_; }
  // Whether view `v` is the record pane alone (the commit, a block).
  static bool PaneAlone(View v) { return v == View::Commit || v == View::Block; }
  const std::shared_ptr<KeyList>& KeyPane() const { return keyList_; }
  const std::shared_ptr<RecordPane>& RecordView() const { return recordPane_; }
  const std::shared_ptr<HelpOverlay>& Help() const { return helpOverlay_; }
  // The collection the collection view shows.
  const std::string& ViewedCollection() const { return viewNsid_; }
  // Where the current view stands, for a view put up in its place (which comes back to it).
  std::optional<ViewPlace> PlaceStoodFor() const { return placeOf(); }
  // Opens the collection view on the record at `path` ("<collection>/<rkey>"), the record
  // pane focused; false when the repository on display holds no such record.
  bool OpenRecord(const std::string& path);
  // Told of each record the record pane shows ("<collection>/<rkey>"), after it is shown.
  void SetOnRecordShown(std::function<void(const std::string& path)> cb) { onRecordShown_ = std::move(cb); }
  // The blob the blob view highlights; null in another view or with none highlighted.
  const BlobEntry* HighlightedBlob() const;

 private:
  // The key list, the record pane, the rows they stand in and the help overlay.
  void buildViews(bool vim);
  // The listing's Right, l (vim) and /; y and Y on the key list and the record pane.
  void bindKeys();
  // Another snapshot on display: the listing shows it from the start, or, for the same
  // account at a newer commit, in place (collections, keys and the record pane keep their place).
  void onDisplayed(const SnapshotChange& change);
  void showInPlace();
  // Fills the listing with the collections the filter lets through, the cursor on `keep`
  // when it is there (else on the first), and the JSON pane with its keys.
  void fillListing(const std::string& keep);
  bool updateJsonView(int64_t index, const std::string& item);
  // Keys the explorer takes before the tree: the help overlay, typed filters and searches,
  // Esc on a filtered list, F1.
  bool explorerKey(const KeyEvent& ev);
  void drawExplorer();
  void setVimMode(bool vim);
  // Shows view `v`; a change of view goes on the history first unless `onHistory` is false
  // (the history took care of it: a load, a step back).
  void showView(View v, bool onHistory = true);
  // PgUp, PgDn (Ctrl-B, Ctrl-F in vim mode) on the listing, the JSON pane following;
  // nothing for other keys.
  std::optional<bool> pageListing(const KeyEvent& ev);
  // The layout that stands above the command line pane in view `v`.
  const std::shared_ptr<toolkit::LinearLayout>& viewLayout(View v) const;
  // Whether the current view is on screen (the changes view may stand in its place).
  bool viewShown() const;
  // Highlights `nsid` in the listing, when it is there, and shows its keys.
  void reselectListing(const std::string& nsid);
  // Whether a repository is on display; says what to do first when none is.
  bool repositoryLoaded();
  // After a load: the home view, no filter, the cursor on the first collection and the JSON
  // pane showing its keys (or saying that there are none).
  void resetListing();
  void applyListingFilter();
  bool openHighlightedCollection();
  // Opens the collection view on `nsid` with the cursor on model index `cursor`; the record
  // pane takes the focus when `focusRecord`.
  void openCollection(const std::string& nsid, int64_t cursor, bool focusRecord);
  void showRecord(int64_t index);
  void showBlob(int64_t index);
  // Enter on a record pane row: opens the link it holds (link_opening.cpp).
  void openRowLink(int64_t line);
  void openAtUri(const std::string& uri);
  void openCid(const std::string& text);
  // The block view on the block with CID `cid` (block_view.cpp), the commit view for the
  // commit on display. False when the repository holds no such block (nothing is said);
  // true when it is shown, or said in the log why it cannot be.
  bool openBlock(const atproto::Cid& cid);
  void showBlockView(const RepositoryBlock& block);
  // The block view on the block with CID text `cid` again (the history); false when it is
  // not there any more.
  bool showBlockWithCid(const std::string& cid);
  // Left at the block view's edge and q: a step back, or the listing when nothing is behind.
  void leaveBlock();
  // After another account's load: opens the link that asked for it.
  void openPendingLink();
  // A load that failed or was cancelled leaves no link waiting for a later load.
  void forgetPendingLink();
  bool runCommand(const std::vector<std::string>& words);
  void backToListing();
  // Left (h) from a list or the commit view: back to the listing, a step back in the history
  // when the listing is the place behind.
  void leaveToListing();
  // The commit view and the blob view with the cursor on `cursor`; false when they cannot be
  // shown (said in the log).
  bool showCommit();
  bool showBlobs(int64_t cursor);
  // The history's keeper: where the view on screen stands, and showing such a place again.
  std::optional<ViewPlace> capturePlace() const;
  std::optional<ViewPlace> placeOf() const;
  bool restorePlace(const ViewPlace& place);
  void copyToClipboard(bool json);
  std::vector<std::string> helpLines() const;
  bool cliShow(const std::vector<std::string>& words);
  bool cliCommit(const std::vector<std::string>& words);
  bool cliBlobs(const std::vector<std::string>& words);
  bool cliSaveBlob(const std::vector<std::string>& words);
  bool cliHelp(const std::vector<std::string>& words);

  // The shared parts of the tree the explorer draws into.
  std::shared_ptr<toolkit::LinearLayout> layout;
  std::shared_ptr<toolkit::LinearLayout> columns;
  std::shared_ptr<SimpleListWithHelp> pdsListing;
  std::shared_ptr<JsonContent> jsonContent;
  std::vector<EntryType> pdsListingTypes;

  View view_ = View::Listing;
  // The last view of documents in the record pane (never the listing).
  View documentsView_ = View::Listing;
  std::shared_ptr<toolkit::LinearLayout> collectionView_;
  std::shared_ptr<toolkit::LinearLayout> documentView_;
  std::shared_ptr<KeyList> keyList_;
  std::shared_ptr<RecordPane> recordPane_;
  std::shared_ptr<HelpOverlay> helpOverlay_;
  PromptLine listingFilter_;
  std::vector<std::string> listingAll_;  // every collection, before the filter
  std::string viewNsid_;
  std::shared_ptr<const std::vector<BlobEntry>> blobs_;
  std::string blockCid_;   // the block view's block
  std::string blockKind_;  // and what it is ("MST node", "commit")
  // An at:// URI of another account whose load a link started: opened once that account is
  // on display.
  std::string pendingLink_;
  std::string pendingAuthority_;
  std::function<void(const std::string&)> onRecordShown_;
};

}  // namespace kelpo

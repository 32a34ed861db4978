// ExplorerController: the listing and its filter, the collection, blob and commit views, the
// help overlay, copying to the terminal's clipboard, and the commands show, commit, blobs,
// saveblob and help.
#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "core/ascii_case.h"
#include "app/background_jobs.h"
#include "app/backlinks_controller.h"
#include "app/clipboard.h"
#include "app/explorer_models.h"
#include "app/explorer_controller.h"
#include "app/explorer_help.h"
#include "app/record_pane_place.h"
#include "data/blob_download.h"
#include "data/network_clients.h"
#include "data/record_access.h"
#include "platform/config/config_store.h"
#include "platform/terminal/color_map.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/help_overlay.h"
#include "widgets/json_content.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/list_with_help.h"
#include "widgets/record_pane.h"

namespace kelpo {

using toolkit::BuildEK;
using toolkit::BuildEKr;
using toolkit::NewKey;

namespace {

// Browses the repository on display: one key list and one record pane are shared by the
// collection, blob, commit and block views, and view_ says what they currently hold. A snapshot
// put on display resets or refreshes the listing; from there keys, commands and a restored place
// end in the same openers, which fill the shared widgets and swap a layout in above the command
// line. The openers call ViewChanging before touching those widgets, because capturePlace reads
// the old place out of them. Only the blob download leaves the loop's thread, and it posts its
// outcome back.
constexpr std::string_view kNoRecords = "This repository has no records.";
constexpr std::string_view kNoMatch = "No collection matches the filter.";
constexpr std::string_view kNoRecordMatch = "No record matches the filter.";
constexpr std::string_view kNoBlobMatch = "No blob matches the filter.";
constexpr std::string_view kShowUsage =
    "Usage: 'show <collection>', 'show <collection>/<rkey>', 'show at://<did>/<collection>/<rkey>' "
    "or 'show https://bsky.app/profile/<did>/post/<rkey>'";


// Empty parts are kept and the result has at least one element: "a/b" gives {a, b}, "a/" gives {a,
// ""} and "" gives {""}. cliShow counts on this to accept a trailing slash and to refuse a path
// with too many parts.
std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, from)) {
    out.emplace_back(s.substr(from, at - from));
    from = at + 1;
  }
  out.emplace_back(s.substr(from));
  return out;
}

bool SameIdentifier(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

}  // namespace

ExplorerController::ExplorerController(HomeHost& host)
    : HomeController(host),
      layout(host.Body()),
      columns(host.Columns()),
      pdsListing(host.Listing()),
      jsonContent(host.JsonPane()) {
  // Choosing a row and moving the highlight share one handler, so the JSON pane follows the
  // listing whichever of the two is reported.
  pdsListing->SetOnSelect(
      [this](int64_t index, const std::string& item) { return updateJsonView(index, item); });
  pdsListing->SetOnChange(
      [this](int64_t index, const std::string& item) { return updateJsonView(index, item); });

  // The views come before the key bindings and the registrations below: bindKeys, explorerKey and
  // drawExplorer use the key list, the record pane or the help overlay without a null check.
  buildViews(a->Config().GetBool(setting::kVimMode.name));
  bindKeys();

  // `fn` is captured by value, since the handler outlives this call and the parameter does not.
  auto command = [this](const char* name, bool (ExplorerController::*fn)(const std::vector<std::string>&)) {
    host_.AddCommand(name, [this, fn](const std::vector<std::string>& words) { return (this->*fn)(words); });
  };
  command("show", &ExplorerController::cliShow);
  command("commit", &ExplorerController::cliCommit);
  command("blobs", &ExplorerController::cliBlobs);
  command("saveblob", &ExplorerController::cliSaveBlob);
  command("help", &ExplorerController::cliHelp);

  host_.AddKeys([this](const KeyEvent& ev) { return explorerKey(ev); });
  host_.AddOverlay([this] { drawExplorer(); });
  host_.AddVimModeListener([this](bool on) { setVimMode(on); });
  host_.Displayed().Subscribe([this](const SnapshotChange& change) { onDisplayed(change); });
  // capturePlace answers nothing while another controller's view is on screen, and restorePlace
  // answers false for the kinds of place it does not handle.
  host_.AddViewKeeper({[this] { return capturePlace(); },
                       [this](const ViewPlace& place) { return restorePlace(place); }});
}

void ExplorerController::buildViews(bool vim) {
  keyList_ = NewKeyList("home.keys", style);
  keyList_->SetVimMode(vim);
  // The list holds records in one view and blobs in another, so view_ decides how an index is
  // read.
  keyList_->SetOnChange([this](int64_t i) {
    if (i < 0) {
      // A filter that lets no key through: nothing is highlighted, so nothing is shown.
      if (view_ == View::Collection) recordPane_->SetMessage("record", {}, std::string(kNoRecordMatch));
      if (view_ == View::Blobs) recordPane_->SetMessage("blob", {}, std::string(kNoBlobMatch));
      return;
    }
    if (view_ == View::Collection) showRecord(i);
    if (view_ == View::Blobs) showBlob(i);
  });
  // The focus is moved in two steps, off the list and onto the pane, so that the two are not
  // active together.
  keyList_->SetOnSelect([this](int64_t) {
    keyList_->SetActive(false);
    recordPane_->SetActive(true);
  });
  keyList_->SetOnBack([this] { leaveToListing(); });

  recordPane_ = NewRecordPane("home.record", style);
  recordPane_->SetVimMode(vim);
  recordPane_->SetCursorEnabled(true);
  recordPane_->SetOnOpen([this](int64_t line) { openRowLink(line); });
  // The environment is read once, when the views are built; setting NO_COLOR later does not change
  // the pane. getenv answers null for an unset variable, and that null is passed on as it is.
  recordPane_->SetPalette(NoColorRequested(std::getenv("NO_COLOR")) ? PlainPalette(style) : ColourPalette(style));
  // Where Back leads depends on what stands beside the pane. The commit has no list, so it goes to
  // the listing; a block goes through leaveBlock; records and blobs hand the focus to the key list
  // and stay on screen.
  recordPane_->SetOnBack([this] {
    if (view_ == View::Commit) {
      leaveToListing();
    } else if (view_ == View::Block) {
      leaveBlock();
    } else {
      recordPane_->SetActive(false);
      keyList_->SetActive(true);
    }
  });

  // The record pane is added to both layouts. showView puts one of them above the command line, so
  // changing between views needs no second pane.
  collectionView_ = toolkit::NewLinearLayout("home.layout.collection", style);
  collectionView_->SetOrientation(toolkit::LinearLayoutHorizontal);
  collectionView_->Add(keyList_);
  collectionView_->Add(recordPane_);
  collectionView_->SetWeight(recordPane_, 2);
  documentView_ = toolkit::NewLinearLayout("home.layout.document", style);
  documentView_->SetOrientation(toolkit::LinearLayoutHorizontal);
  documentView_->Add(recordPane_);

  helpOverlay_ = NewHelpOverlay("home.help", style);
}

void ExplorerController::bindKeys() {
  // Both widgets get the same two keys, so copying works whichever of them has the focus;
  // copyToClipboard picks the text by view_, not by the widget.
  for (toolkit::KeyMap* km : {&keyList_->GetKeyMap(), &recordPane_->GetKeyMap()}) {
    km->Add(NewKey(BuildEKr(U'y'), [this](const KeyEvent&) {
      copyToClipboard(false);
      return true;
    }));
    km->Add(NewKey(BuildEKr(U'Y'), [this](const KeyEvent&) {
      copyToClipboard(true);
      return true;
    }));
  }

  // The listing: Right (l in vim mode) opens the highlighted collection, / filters.
  toolkit::KeyMap& listingKeys = pdsListing->GetKeyMap();
  listingKeys.Add(NewKey(BuildEK(KeyRight),
                         [this](const KeyEvent&) { return openHighlightedCollection(); }));
  // Outside vim mode this answers false, which leaves the letter unused here.
  listingKeys.Add(NewKey(BuildEKr(U'l'), [this](const KeyEvent&) {
    return pdsListing->List().VimMode() && openHighlightedCollection();
  }));
  // The prompt opens with the text already in force, so a second / edits the kept filter instead
  // of starting a new one.
  listingKeys.Add(NewKey(BuildEKr(U'/'), [this](const KeyEvent&) {
    if (!activePds) return false;
    listingFilter_.Open(listingFilter_.Text());
    return true;
  }));
}

void ExplorerController::setVimMode(bool vim) {
  keyList_->SetVimMode(vim);
  recordPane_->SetVimMode(vim);
}

// Advanced keeps the view, the filter and the cursor as far as the new commit allows. Replaced
// starts over from an unfiltered listing.
void ExplorerController::onDisplayed(const SnapshotChange& change) {
  if (change.kind == SnapshotChange::Kind::Advanced) {
    showInPlace();
    return;
  }
  pdsListing->SetTitle(change.title);
  host_.HideCommandLine();
  // The reset must come before the pending link is opened: it brings the listing up, and would
  // otherwise cover the view the link leads to.
  resetListing();
  openPendingLink();
}

// Rebuilds the rows from listingAll_ through the current filter and highlights `keep`, or the
// first row when `keep` is not among them. With a, b and c of which the filter passes b and c,
// keeping c gives index 1 and keeping a gives 0. Callers set listingAll_ and the filter
// beforehand.
void ExplorerController::fillListing(const std::string& keep) {
  std::vector<std::string> shown;
  for (const std::string& nsid : listingAll_) {
    if (ContainsQuery(nsid, listingFilter_.Text())) shown.push_back(nsid);
  }
  // Sized before the rows are set, because updateJsonView measures its index against this vector;
  // with the old size, a valid new row could be refused.
  pdsListingTypes.assign(shown.size(), EntryNSID);
  auto at = std::find(shown.begin(), shown.end(), keep);
  const int64_t index = at == shown.end() ? 0 : at - shown.begin();
  pdsListing->SetList(shown);
  pdsListing->SetSelectedIndex(index);
  if (!shown.empty()) {
    (void)updateJsonView(index, shown[static_cast<size_t>(index)]);
  } else {
    jsonContent->ShowMessage(std::string(listingAll_.empty() ? kNoRecords : kNoMatch));
  }
}

// Previews the record ids of collection `item`. It answers false, and leaves the pane as it was,
// when the index is out of range, the text is no NSID or no repository is on display.
bool ExplorerController::updateJsonView(int64_t index, const std::string& item) {
  const auto count = static_cast<int64_t>(pdsListingTypes.size());
  if (index < 0 || index >= count) {
    Log("error finding pds listing type (idx: %d >= list length: %d", index, count);
    return false;
  }
  if (pdsListingTypes[static_cast<size_t>(index)] != EntryNSID) return false;
  auto nsid = atproto::ParseNSID(item);
  if (!nsid) {
    Log("error parsing NSID from %s: %s", item, nsid.error().message);
    return false;
  }
  if (!activePds) return false;
  (void)jsonContent->SetValue(activePds->GetRecordIdsFor(*nsid).ToVector());
  return true;
}

// Brings the listing up to date even when another view covers it, so that it is current on return.
// Of the other views only an open collection is refreshed; a blob list, commit or block keeps what
// it shows.
void ExplorerController::showInPlace() {
  if (!activePds) return;
  // The listing: the collections as they are now, the same one highlighted.
  const std::string selected = pdsListing->GetSelectedItem();
  listingAll_ = activePds->NSIDStringList();
  fillListing(selected);
  // The collection view: the same key under the cursor, or the one now in its place.
  if (view_ == View::Collection && keyList_) {
    // The key is read from the old model before SetModel replaces it, since an index alone would
    // point at another record once keys are added or removed above it.
    const auto* keys = dynamic_cast<const CollectionKeys*>(keyList_->Model().get());
    std::string key;
    if (keys && keyList_->Current() >= 0) key = std::string(keys->Item(keyList_->Current()));
    auto model = std::make_shared<CollectionKeys>(activePds, viewNsid_);
    int64_t cursorAt = 0;
    const auto& list = activePds->GetRecordIdsFor(std::string_view(viewNsid_));
    // LowerBound may answer the size of the list. With the cursor on e and the keys now a and c,
    // it gives 2, capped to 1, so c is highlighted. An empty collection gives -1 here, raised to 0
    // for SetModel.
    cursorAt = std::min<int64_t>(static_cast<int64_t>(list.LowerBound(key)),
                                 static_cast<int64_t>(list.size()) - 1);
    keyList_->SetModel(model, std::max<int64_t>(cursorAt, 0));
    if (keyList_->Current() >= 0) {
      showRecord(keyList_->Current());
    } else {
      recordPane_->SetMessage("record", {}, "This collection has no records.");
    }
  }
}

// The order of the tests decides who gets a key. A visible help overlay takes whatever comes, F1
// works over other controllers' views too, and open prompts come before Esc so that Esc reaches
// the prompt first. True means the key is used up.
bool ExplorerController::explorerKey(const KeyEvent& ev) {
  if (helpOverlay_->Visible()) {
    helpOverlay_->SetVisible(false);
    return true;
  }
  if (ev.Key() == KeyF1) {
    helpOverlay_->SetLines("Help (any key closes)", helpLines(),
                           "more lines: the help command lists them all");
    helpOverlay_->SetVisible(true);
    return true;
  }
  // While another controller's view is on screen, view_ still names the last view shown from here,
  // so the tests below would act on widgets that are not visible.
  if (host_.MenuLayout()->Menu()->Active() || !viewShown()) return false;
  if (view_ == View::Listing && pdsListing->Active() && !listingFilter_.IsOpen()) {
    if (const auto paged = pageListing(ev)) return *paged;
  }

  if (listingFilter_.IsOpen()) {
    // Taken before the key is handled, since refilling moves the highlight to the first match. The
    // listing is refilled as the text is typed, which is why accepting it needs no further refill.
    const std::string was = pdsListing->GetSelectedItem();
    if (listingFilter_.HandleKey(ev) != PromptLine::Outcome::Accepted) {
      applyListingFilter();
      if (!listingFilter_.IsOpen()) reselectListing(was);  // cancelled: back where it was
    }
    return true;
  }
  const bool listView = view_ == View::Collection || view_ == View::Blobs;
  // Typed keys go straight to the widget. Otherwise an Esc meant for the key list's prompt would
  // reach the test below and be used to clear its filter.
  if (listView && keyList_->Active() && keyList_->Typing()) return keyList_->HandleKey(ev);
  if (view_ != View::Listing && recordPane_->Active() && recordPane_->Typing()) {
    return recordPane_->HandleKey(ev);
  }

  // Esc first drops a kept filter; with none it opens the menu as always.
  if (ev.Key() == KeyEsc && ev.Modifiers() == ModNone) {
    if (view_ == View::Listing && pdsListing->Active() && !listingFilter_.Text().empty()) {
      // Refilling highlights the first row, so the item is remembered and looked up again in the
      // unfiltered list, where its index is usually a different one.
      const std::string was = pdsListing->GetSelectedItem();
      listingFilter_.Clear();
      applyListingFilter();
      reselectListing(was);
      return true;
    }
    if (listView && keyList_->Active() && keyList_->ClearFilter()) return true;
  }
  return false;
}

// No value means the key is not a page move and explorerKey goes on with its other tests; a value
// is the listing's own answer and ends the handling there.
std::optional<bool> ExplorerController::pageListing(const KeyEvent& ev) {
  // A page move tells the listing's owner nothing, so the JSON pane follows it from here.
  const bool vimPage = pdsListing->List().VimMode() && (ev.Key() == KeyCtrlB || ev.Key() == KeyCtrlF);
  if (ev.Key() != KeyPgUp && ev.Key() != KeyPgDn && !vimPage) return std::nullopt;
  const int64_t before = pdsListing->SelectedIndex();
  const bool used = pdsListing->HandleKey(ev);
  const int64_t after = pdsListing->SelectedIndex();
  // At the end of the list a page move can leave the index alone; the pane is then not filled
  // again.
  if (after != before && after >= 0) (void)updateJsonView(after, pdsListing->GetSelectedItem());
  return used;
}

void ExplorerController::drawExplorer() {
  // Every frame after a load's end: a link still waiting for it was not opened (the load
  // failed or was cancelled), and a later load must not open it.
  if (!pendingLink_.empty() && !host_.LoadInProgress()) forgetPendingLink();
  if (view_ == View::Listing && viewShown() && (listingFilter_.IsOpen() || !listingFilter_.Text().empty())) {
    // On the listing's bottom edge, where the list's frame ends.
    const int64_t x0 = layout->GetX() + columns->GetX() + pdsListing->GetX() + 1;
    const int64_t y0 = layout->GetY() + columns->GetY() + pdsListing->GetY() +
                       pdsListing->List().GetH();
    const CellStyle s = pdsListing->Active() ? style : style.Dim(true);
    listingFilter_.Draw(*a->TScreen(), x0, y0, pdsListing->GetW() - 2, "/", s);
  }
  // Drawn last, so that it lies over the filter line.
  if (helpOverlay_->Visible()) a->DrawWidget(*helpOverlay_);
}

const std::shared_ptr<toolkit::LinearLayout>& ExplorerController::viewLayout(View v) const {
  return v == View::Listing ? columns : PaneAlone(v) ? documentView_ : collectionView_;
}

// `onHistory` tells the host before anything changes here. The openers fill the shared widgets
// first, so they call ViewChanging themselves and pass false; telling it at this point would
// capture the new contents as the old place.
void ExplorerController::showView(View v, bool onHistory) {
  if (onHistory) host_.ViewChanging();
  const std::shared_ptr<toolkit::LinearLayout>& target = viewLayout(v);
  // A search belongs to the documents of one view: records, blobs or the commit.
  if (v != View::Listing && v != documentsView_) {
    // documentsView_ is left alone when the listing comes up. Going from records to the listing
    // and back therefore keeps the search, while going from records to blobs drops it.
    recordPane_->Search("");
    documentsView_ = v;
  }
  view_ = v;
  // The upper part is whatever stands above the command line pane (a view, or the changes
  // view, which this replaces).
  (void)host_.PutAboveCommandLine(target);
  // Neither widget stands beside the listing, so neither may keep the focus.
  if (v == View::Listing) {
    keyList_->SetActive(false);
    recordPane_->SetActive(false);
  }
}

// Asks the layout rather than view_, which keeps its value when another controller's view takes
// the upper part.
bool ExplorerController::viewShown() const { return layout->Contains(viewLayout(view_)); }

// Does nothing when `nsid` is not among the rows shown, which leaves the highlight where
// fillListing put it.
void ExplorerController::reselectListing(const std::string& nsid) {
  const auto& items = pdsListing->GetAllItems();
  auto it = std::find(items.begin(), items.end(), nsid);
  if (it == items.end()) return;
  const auto index = static_cast<int64_t>(it - items.begin());
  pdsListing->SetSelectedIndex(index);
  (void)updateJsonView(index, nsid);
}

bool ExplorerController::repositoryLoaded() {
  if (activePds) return true;
  Log("No repository loaded: getpds or opencar first.");
  return false;
}

// The filter is cleared first because fillListing reads it; text typed for the former repository
// would otherwise hide collections of the new one. Without a repository the listing is empty and
// the pane says so.
void ExplorerController::resetListing() {
  listingFilter_.Clear();
  listingAll_ = activePds ? activePds->NSIDStringList() : std::vector<std::string>{};
  showView(View::Listing, false);
  columns->SetActive(true);
  fillListing("");
}

// With nothing to keep, the highlight goes to the first match; callers that want the former item
// call reselectListing afterwards.
void ExplorerController::applyListingFilter() { fillListing(""); }

// False leaves the key unused: no repository is on display, or no row is highlighted, as when the
// filter matches nothing.
bool ExplorerController::openHighlightedCollection() {
  if (!activePds) return false;
  const std::string nsid = pdsListing->GetSelectedItem();
  if (nsid.empty()) return false;
  openCollection(nsid, 0, false);
  return true;
}

// Callers make sure a repository is on display. `focusRecord` puts the focus on the record, for a
// jump to one key, instead of on the list. showRecord comes after SetModel, since it turns the
// index into a path through the new model, and after showView, which may clear the pane's search.
void ExplorerController::openCollection(const std::string& nsid, int64_t cursorAt, bool focusRecord) {
  host_.ViewChanging();  // before the key list and the record pane change
  viewNsid_ = nsid;
  keyList_->SetTitle(nsid);
  keyList_->SetModel(std::make_shared<CollectionKeys>(activePds, nsid), cursorAt);
  showView(View::Collection, false);
  keyList_->SetActive(!focusRecord);
  recordPane_->SetActive(focusRecord);
  collectionView_->SetActive(true);
  const int64_t current = keyList_->Current();
  if (current >= 0) {
    showRecord(current);
  } else {
    recordPane_->SetMessage("record", {}, "This collection has no records.");
  }
}

// Splits `path` at its first slash. LowerBound gives the place where the key would stand, so the
// comparison must follow: with keys a and c, asking for b lands on c and answers false. A failed
// lookup leaves the screen as it is.
bool ExplorerController::OpenRecord(const std::string& path) {
  const size_t slash = path.find('/');
  if (!activePds || slash == std::string::npos) return false;
  const std::string nsid = path.substr(0, slash);
  const auto& keys = activePds->GetRecordIdsFor(std::string_view(nsid));
  const size_t at = keys.LowerBound(path.substr(slash + 1));
  if (at >= keys.size() || keys[at] != path.substr(slash + 1)) return false;
  openCollection(nsid, static_cast<int64_t>(at), true);
  return true;
}

// Points into blobs_, so the result must not be kept past the next showBlobs, which replaces that
// vector. Null outside the blob view and when no row is highlighted.
const BlobEntry* ExplorerController::HighlightedBlob() const {
  const int64_t i = keyList_->Current();
  if (view_ != View::Blobs || !blobs_ || i < 0 || i >= static_cast<int64_t>(blobs_->size())) return nullptr;
  return &(*blobs_)[static_cast<size_t>(i)];
}

// Once the path is known, a failure also replaces the pane's contents: the error stands under the
// record's URI, so the former record is not left beside a new key.
void ExplorerController::showRecord(int64_t index) {
  if (!activePds || index < 0) return;
  const auto* keys = dynamic_cast<const CollectionKeys*>(keyList_->Model().get());
  if (!keys) return;
  const std::string path = keys->PathOf(index);
  const std::string uri = "at://" + activePds->AccountDid().String() + "/" + path;
  auto json = RecordJsonOf(*activePds, path);
  if (!json) {
    recordPane_->SetMessage("record", {uri}, json.error().message);
    return;
  }
  auto cid = RecordCidOf(*activePds, path);
  // A CID that cannot be read does not stop the record from being shown; its error text takes the
  // CID's place in the header.
  std::vector<std::string> header{uri, "CID " + (cid ? cid->String() : cid.error().message)};
  if (auto referred = ReferencedByLine(activePds->BacklinkCount(path)); !referred.empty()) header.push_back(referred);
  auto doc = JsonDocument::Layout(*json);
  if (!doc) {
    recordPane_->SetMessage("record", std::move(header), doc.error().message);
    return;
  }
  recordPane_->SetDocument("record", std::move(header),
                           std::make_shared<JsonDocument>(std::move(*doc)));
  // Reached only with the document in the pane; a record that failed to decode or lay out is not
  // reported.
  if (onRecordShown_) onRecordShown_(path);
}

// `index` must be below the size of blobs_. The key list keeps to this because its model is made
// from the same vector.
void ExplorerController::showBlob(int64_t index) {
  if (!activePds || !blobs_ || index < 0) return;
  const BlobEntry& blob = (*blobs_)[static_cast<size_t>(index)];
  auto doc = JsonDocument::Layout(BlobDetailsJson(blob, activePds->AccountDid().String()));
  std::vector<std::string> header{"blob " + blob.cid, "saveblob " + blob.cid + " downloads it"};
  if (!doc) {
    recordPane_->SetMessage("blob", std::move(header), doc.error().message);
    return;
  }
  recordPane_->SetDocument("blob", std::move(header),
                           std::make_shared<JsonDocument>(std::move(*doc)));
}

// Puts the highlight on the collection being left, which `show` or a link may have opened without
// going through the listing. From the other views the highlight stays where it was.
void ExplorerController::backToListing() {
  if (view_ == View::Collection && !viewNsid_.empty()) {
    // Gives the row of the collection, or the number of rows when it is missing; it is called
    // again after the filter is cleared, since the rows have changed.
    auto find = [this] {
      const auto& items = pdsListing->GetAllItems();
      return std::find(items.begin(), items.end(), viewNsid_) - items.begin();
    };
    auto at = find();
    if (at == static_cast<int64_t>(pdsListing->GetAllItems().size()) &&
        !listingFilter_.Text().empty()) {
      listingFilter_.Clear();  // the collection is filtered out: show them all
      applyListingFilter();
      at = find();
    }
    if (at < static_cast<int64_t>(pdsListing->GetAllItems().size()) &&
        at != pdsListing->SelectedIndex()) {
      pdsListing->SetSelectedIndex(at);
      (void)updateJsonView(at, viewNsid_);
    }
  }
  showView(View::Listing, false);
  columns->SetActive(true);
}

// The host is told first, while the view being left and its widgets can still be captured.
void ExplorerController::leaveToListing() {
  host_.ViewLeaving(ViewPlace::Kind::Listing);
  backToListing();
}

std::optional<ViewPlace> ExplorerController::capturePlace() const {
  if (!viewShown()) return std::nullopt;
  return placeOf();
}

// The listing's item and filter go into the place whatever the view, because restorePlace rebuilds
// the listing underneath. A collection also stores its key, as an index would drift when records
// come and go; blobs are brought back by index.
std::optional<ViewPlace> ExplorerController::placeOf() const {
  ViewPlace place;
  place.kind = view_ == View::Listing      ? ViewPlace::Kind::Listing
               : view_ == View::Collection ? ViewPlace::Kind::Collection
               : view_ == View::Blobs      ? ViewPlace::Kind::Blobs
               : view_ == View::Block      ? ViewPlace::Kind::Block
                                           : ViewPlace::Kind::Commit;
  place.listingItem = pdsListing->GetSelectedItem();
  place.listingFilter = listingFilter_.Text();
  if (view_ == View::Listing) return place;
  if (view_ == View::Block) place.block = blockCid_;
  if (!PaneAlone(view_)) {
    place.cursor = std::max<int64_t>(keyList_->Current(), 0);
    // The rows of a filtered list are not the model's: its scroll is not kept.
    place.top = keyList_->Filter().empty() ? keyList_->Top() : -1;
  }
  if (view_ == View::Collection) {
    place.collection = viewNsid_;
    const auto* keys = dynamic_cast<const CollectionKeys*>(keyList_->Model().get());
    if (keys && keyList_->Current() >= 0) place.item = std::string(keys->Item(keyList_->Current()));
  }
  place.recordFocused = recordPane_->Active();
  CapturePanePlace(*recordPane_, place);
  return place;
}

// False means the place is another controller's to restore. True means it was dealt with, even if
// that came down to showing the listing because the collection is empty now or the document could
// not be shown.
bool ExplorerController::restorePlace(const ViewPlace& place) {
  using Kind = ViewPlace::Kind;
  if (place.kind == Kind::Identity || place.kind == Kind::Changes) return false;
  if (!activePds) return true;
  // The listing as it stood, under every view.
  listingFilter_.Clear();
  if (!place.listingFilter.empty()) {
    listingFilter_.Open(place.listingFilter);
    (void)listingFilter_.HandleKey(KeyEvent(KeyEnter, 0, ModNone));  // kept, as Enter keeps it
  }
  listingAll_ = activePds->NSIDStringList();
  // Comes after the filter is put back, because the rows and the index of the kept item depend on
  // it.
  fillListing(place.listingItem);
  bool shown = false;
  if (place.kind == Kind::Collection) {
    // The same key, or the one now in its place when the account has moved on.
    const auto& keys = activePds->GetRecordIdsFor(std::string_view(place.collection));
    if (!keys.empty()) {
      const auto at = std::min<int64_t>(static_cast<int64_t>(keys.LowerBound(place.item)),
                                        static_cast<int64_t>(keys.size()) - 1);
      openCollection(place.collection, at, place.recordFocused);
      shown = true;
    }
  } else if (place.kind == Kind::Blobs) {
    shown = showBlobs(place.cursor);
    // showBlobs gives the focus to the key list, so a place left with the focus on the pane needs
    // it moved afterwards.
    if (shown && place.recordFocused) {
      keyList_->SetActive(false);
      recordPane_->SetActive(true);
    }
  } else if (place.kind == Kind::Commit) {
    shown = showCommit();
  } else if (place.kind == Kind::Block) {
    shown = showBlockWithCid(place.block);
  }
  if (!shown) {
    showView(View::Listing);
    columns->SetActive(true);
    return true;
  }
  // The scroll is set after the opener, which has just given the list its model and cursor. A
  // `top` of -1 marks a list that was filtered when captured, and is skipped.
  if (!PaneAlone(view_) && place.top >= 0) keyList_->SetTop(place.top);
  RestorePanePlace(*recordPane_, place);
  return true;
}

// Copies the pane's document with `json`, else an identifier: a record's URI, or the CID of a
// blob, block or commit. The identifier is worked out in both cases, because `what` is built from
// it for the log.
void ExplorerController::copyToClipboard(bool json) {
  std::string text;
  std::string what;
  if (view_ == View::Collection) {
    const auto* keys = dynamic_cast<const CollectionKeys*>(keyList_->Model().get());
    const int64_t i = keyList_->Current();
    if (!keys || i < 0 || !activePds) {
      Log("Nothing to copy: no record is highlighted.");
      return;
    }
    what = "at://" + activePds->AccountDid().String() + "/" + keys->PathOf(i);
    text = what;
  } else if (view_ == View::Blobs) {
    const int64_t i = keyList_->Current();
    if (!blobs_ || i < 0) {
      Log("Nothing to copy: no blob is highlighted.");
      return;
    }
    what = "blob " + (*blobs_)[static_cast<size_t>(i)].cid;
    text = (*blobs_)[static_cast<size_t>(i)].cid;
  } else if (view_ == View::Block) {
    what = blockKind_ + " " + blockCid_;
    text = blockCid_;
  } else if (view_ == View::Commit && activePds) {
    auto cid = CommitCidOf(*activePds);
    what = "the commit of at://" + activePds->AccountDid().String();
    // A commit CID that cannot be read leaves the text empty, and CopyToClipboard then answers
    // "Nothing to copy."
    text = cid ? cid->String() : std::string();
  } else {
    return;
  }
  if (json) {
    const auto& doc = recordPane_->Document();
    if (!doc) {
      Log("Nothing to copy: no JSON on show.");
      return;
    }
    text = doc->Text();
    what = "the JSON of " + what;
  }
  // The line is passed as an argument and not as the format, because `what` may hold a percent
  // sign, as in did:web:localhost%3A8080. `json` also asks for the byte count.
  Log("%s", CopyToClipboard(a->TScreen(), text, what, json));
}

// Serves both F1 and the help command. The command names are read from the command line at every
// call, so those registered by other controllers after this one are included.
std::vector<std::string> ExplorerController::helpLines() const {
  std::vector<std::string> commands;
  for (const auto& command : cli->Commands()) commands.push_back(command->cmd);
  // A view of another controller on screen (identity, changes, backlinks) has its own.
  if (!viewShown()) {
    if (auto other = host_.ShownViewHelp()) return ViewHelpLines(*other, commands);
  }
  return ExplorerHelpLines(view_, commands);
}

bool ExplorerController::cliHelp(const std::vector<std::string>&) {
  for (const std::string& line : helpLines()) Log("%s", line);
  return true;
}

// An address and a plain path are both brought down to `parts`, a collection with an optional key,
// and share the checks that follow. "app.bsky.feed.post/abc" gives two parts and opens with the
// focus on that record; "app.bsky.feed.post" gives one, index 0 and the focus on the list. A
// target that fails a check is logged and the view stays.
bool ExplorerController::cliShow(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1].empty()) {
    Log("No collection or record given.");
    Log(std::string(kShowUsage));
    return true;
  }
  if (!repositoryLoaded()) return true;
  std::string target = words[1];
  std::vector<std::string> parts;
  if (atproto::IsAddress(target)) {
    std::string_view text = target;
    if (text.size() > 5 && text.ends_with('/')) text.remove_suffix(1);
    auto uri = atproto::ParseAddress(text);
    if (!uri) {
      Log("%s", uri.error().message);
      Log(std::string(kShowUsage));
      return true;
    }
    const std::string& authority = uri->authority.String();
    // The address may name the account by its DID or by the identifier it was loaded with; both
    // are compared without regard to ASCII case.
    if (!SameIdentifier(authority, activePds->AccountDid().String()) &&
        !SameIdentifier(authority, activePds->LoadedBy().String())) {
      Log("%s is not in the loaded repository (%s)", target, activePds->AccountDid().String());
      return true;
    }
    if (!uri->collection) {
      host_.ViewChanging();
      backToListing();
      host_.HideCommandLine();
      return true;
    }
    parts.push_back(uri->collection->String());
    if (uri->rkey) parts.push_back(uri->rkey->String());
  } else {
    parts = Split(target, '/');
  }
  // "a.b.c/" splits into a.b.c and an empty part and is taken as the collection. "a.b.c/k/" has
  // three parts and is refused below.
  if (parts.size() == 2 && parts[1].empty()) parts.pop_back();
  if (parts.size() > 2) {
    Log("not a collection or record: %s", target);
    Log(std::string(kShowUsage));
    return true;
  }
  auto nsid = atproto::ParseNSID(parts[0]);
  if (!nsid) {
    Log("invalid collection %s: %s", parts[0], nsid.error().message);
    return true;
  }
  const auto& keys = activePds->GetRecordIdsFor(*nsid);
  if (keys.empty()) {
    Log("collection not found: %s", parts[0]);
    return true;
  }
  int64_t index = 0;
  if (parts.size() == 2) {
    auto rkey = atproto::ParseRecordKey(parts[1]);
    if (!rkey) {
      Log("invalid record key %s: %s", parts[1], rkey.error().message);
      return true;
    }
    auto it = std::find(keys.begin(), keys.end(), parts[1]);
    if (it == keys.end()) {
      Log("record not found: %s/%s", parts[0], parts[1]);
      return true;
    }
    index = it - keys.begin();
  }
  // Hidden only once the target is known to exist, so a failed command leaves the command line up.
  host_.HideCommandLine();
  openCollection(parts[0], index, parts.size() == 2);
  return true;
}

bool ExplorerController::cliCommit(const std::vector<std::string>&) {
  if (!repositoryLoaded()) return true;
  if (showCommit()) host_.HideCommandLine();
  return true;
}

// Needs a repository on display, which both callers check. The document is laid out before the
// host is told, so a commit that cannot be read changes nothing on screen and adds no place.
bool ExplorerController::showCommit() {
  auto json = CommitJsonOf(*activePds);
  if (!json) {
    Log("%s", json.error().message);
    return false;
  }
  auto doc = JsonDocument::Layout(*json);
  if (!doc) {
    Log("%s", doc.error().message);
    return false;
  }
  auto cid = CommitCidOf(*activePds);
  host_.ViewChanging();  // before the record pane shows another document
  recordPane_->SetDocument(
      "commit",
      {"commit of at://" + activePds->AccountDid().String(), "CID " + (cid ? cid->String() : cid.error().message)},
      std::make_shared<JsonDocument>(std::move(*doc)));
  showView(View::Commit, false);
  recordPane_->SetActive(true);
  documentView_->SetActive(true);
  return true;
}

bool ExplorerController::cliBlobs(const std::vector<std::string>&) {
  if (!repositoryLoaded()) return true;
  if (showBlobs(0)) host_.HideCommandLine();
  return true;
}

// Needs a repository on display. False, for an error or a repository without blobs, comes before
// the shared widgets are touched, so the current view stays.
bool ExplorerController::showBlobs(int64_t cursor) {
  auto got = CollectBlobs(*activePds);
  if (!got) {
    Log("%s", got.error().message);
    return false;
  }
  if (got->empty()) {
    Log("No blobs: no record of this repository refers to one.");
    return false;
  }
  host_.ViewChanging();  // before the key list shows the blobs
  blobs_ = std::make_shared<const std::vector<BlobEntry>>(std::move(*got));
  keyList_->SetTitle("blobs");
  // A restored cursor may lie past the end of a list that has shrunk: 12 with five blobs becomes
  // 4. The empty list has returned above, so the upper bound is at least 0.
  cursor = std::clamp<int64_t>(cursor, 0, static_cast<int64_t>(blobs_->size()) - 1);
  // The marks of the blobs saved on this machine (saveblob's copies, the last backup).
  SavedBlobs saved;
  // If the settings cannot be read, `saved` keeps its default value and the blobs are listed all
  // the same.
  if (auto settings = ReadSettings(a->Config())) saved = SavedBlobs(settings->dataDir, activePds->AccountDid().String());
  keyList_->SetModel(std::make_shared<BlobList>(blobs_, std::move(saved)), cursor);
  showView(View::Blobs, false);
  keyList_->SetActive(true);
  recordPane_->SetActive(false);
  collectionView_->SetActive(true);
  showBlob(keyList_->Current());
  return true;
}

// Checks the argument and sets up the clients on the loop's thread, then leaves the download to a
// job. The CID is not looked up among the repository's blobs, so one that no record refers to is
// tried as well.
bool ExplorerController::cliSaveBlob(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1].empty()) {
    Log("No CID given.");
    Log("Usage: 'saveblob <cid>'");
    return true;
  }
  if (!repositoryLoaded()) return true;
  auto cid = ParseBlobCid(words[1]);
  if (!cid) {
    Log("%s", cid.error().message);
    return true;
  }
  const std::string cidText = cid->String();
  auto clients = NewNetworkClients(a->Config());
  if (!clients) {
    Log("%s", clients.error().message);
    return true;
  }
  // A copy, because another repository may be put on display while the job runs; the download must
  // stay with the account it was started for.
  const atproto::DID did = activePds->AccountDid();
  Log("Downloading blob %s of %s", cidText, did.String());
  // Off the loop's thread; the outcome comes back to it. Ctrl-C still quits, which cancels
  // the download with every other job.
  BackgroundJobs::Options options;
  options.name = "saveblob " + cidText;
  a->Jobs().Start(options, [this, clients = std::move(*clients), did, c = *cid, cidText](JobContext& job) {
    Result<BlobDownload> got = DownloadBlob(clients, did, c, job.CancelFn());
    // The result is moved into the posted function, since the job's own variable is gone by the
    // time the loop may run it.
    job.PostToLoop([this, got = std::move(got), cidText] {
      if (got) {
        Log("Saved blob %s (%d bytes) to %s", cidText, static_cast<int64_t>(got->size), got->path);
      } else {
        Log("%s", got.error().message);
      }
    });
  });
  return true;
}

}  // namespace kelpo

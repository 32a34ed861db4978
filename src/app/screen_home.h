// ScreenHome: the program's one screen. A menu bar over the listing of record collections and
// the JSON pane, with the command line pane below them; the `getpds` and `opencar` commands
// load a repository into the listing.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app_screen.h"
#include "app/background_jobs.h"
#include "atproto/net/websocket.h"
#include "data/account_news.h"
#include "data/blob_index.h"
#include "app/background_jobs.h"
#include "data/models/pds.h"
#include "data/models/pds_fetch.h"
#include "data/repo.h"
#include "platform/terminal/cell_style.h"
#include "widgets/prompt_line.h"

namespace kelpo::toolkit {
class Alert;
class Cli;
class LinearLayout;
class Menu;
class TopMenuLayout;
class Widget;
}  // namespace kelpo::toolkit

namespace kelpo {

struct ChangesSinceLastLook;
class ChangesView;
class HelpOverlay;
class JsonContent;
class KeyList;
class RecordPane;
class SimpleListWithHelp;

class ScreenHome : public AppScreen {
 public:
  void Init(App& app) override;
  void Draw() override;
  Result<void> Exit() override { return {}; }
  std::string GetName() const override { return "home"; }
  bool HandleKey(const KeyEvent& ev) override;
  void HandleResize(const ResizeEvent& ev) override;
  void HandleTime(const TickEvent& ev) override;
  // Appends to the command line pane's log and shows the pane.
  void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) override;

  // Loads `target` as `getpds` does for a handle or a DID, or as `opencar` does for a word
  // that names a file (NamesLocalFile): the commands' own code path, with their messages.
  // `kelpo ui <target>` calls it once the loop runs.
  void Open(const std::string& target);

  // The parts of the tree, for tests and for the App.
  const std::shared_ptr<toolkit::TopMenuLayout>& MenuLayout() const { return menuLayout; }
  const std::shared_ptr<toolkit::LinearLayout>& Body() const { return layout; }
  const std::shared_ptr<toolkit::Cli>& CommandLine() const { return cli; }
  const std::shared_ptr<SimpleListWithHelp>& Listing() const { return pdsListing; }
  const std::shared_ptr<JsonContent>& JsonPane() const { return jsonContent; }
  const std::shared_ptr<toolkit::Alert>& Dialog() const { return alert; }
  const std::shared_ptr<Pds>& ActivePds() const { return activePds; }
  // The view of what changed since the last look (screen_home_changes.cpp).
  const std::shared_ptr<ChangesView>& ChangesPane() const { return changesView_; }
  bool ChangesShown() const;
  // Whether a getpds or opencar is running (off the loop's thread); its progress is the
  // command line pane's title meanwhile.
  bool LoadInProgress() const { return loadJob_ != 0; }

  // The explorer's views of the repository (screen_home_explorer.cpp).
  enum class View { Listing, Collection, Blobs, Commit };
  View CurrentView() const { return view_; }
  const std::shared_ptr<KeyList>& KeyPane() const { return keyList_; }
  const std::shared_ptr<RecordPane>& RecordView() const { return recordPane_; }
  const std::shared_ptr<HelpOverlay>& Help() const { return helpOverlay_; }
  // The collection the collection view shows.
  const std::string& ViewedCollection() const { return viewNsid_; }

  // Live following (screen_home_follow.cpp): the account followed, empty when none.
  const std::string& FollowedDid() const { return followedDid_; }
  // Connector for the event stream; tests put another in place before `follow`.
  void SetWebSocketConnector(std::shared_ptr<atproto::WebSocketConnector> connector) {
    wsConnector_ = std::move(connector);
  }

 private:
  void initMenu();
  void initCli();
  void toggleCli();
  void showCli();
  void hideCli();
  void fitCommandLine();
  bool toggleVimMode();
  bool cliGetPds(const std::vector<std::string>& words);
  bool cliOpenCar(const std::vector<std::string>& words);
  // whois <handle or DID>: who the account is, looked up off the loop's thread.
  bool cliWhois(const std::vector<std::string>& words);
  // Logs what verifying `pds` found: before the load's message, or, for a repository that
  // failed a check, after it is shown, opening the pane.
  void logVerification(const Pds& pds, bool afterShowing);

  // A load off the loop's thread: `work` runs on a job's thread with the job's cancellation,
  // progress and a thread pool; `done` runs on the loop's thread with its result, unless the
  // load was cancelled ("<what>: cancelled" is logged then).
  struct LoadResult {
    PdsFetchResult got;
    std::string note;  // a second line for the log
  };
  using LoadWork = std::function<LoadResult(FetchOptions)>;
  using LoadDone = std::function<void(LoadResult)>;
  void startLoad(std::string what, LoadWork work, LoadDone done);
  bool refuseSecondLoad();
  void setLoadLine(const std::string& text);
  static std::string OfflineNote(const std::string& dataDir, const std::string& id);
  // Puts a loaded snapshot on display, the listing titled `title`.
  void showPds(std::shared_ptr<Pds> pds, const std::string& title);
  bool selectPdsListingEntry(int64_t index, const std::string& item);
  bool updateJsonView(int64_t index, const std::string& item);
  void update();

  // What changed since the last look (screen_home_changes.cpp).
  void initChanges();
  // After a fresh download compared with an earlier copy: the "since rev ..." line in the log.
  void logSinceLastLook(const Pds& pds);
  bool cliChanges(const std::vector<std::string>& words);
  // `live`: what the title says of commits followed live after the comparison, or "".
  void showChanges(const ChangesSinceLastLook& changes, const std::string& live);
  void closeChanges();
  // Explorer (screen_home_explorer.cpp).
  void initExplorer();
  // Keys the explorer takes before the tree: the help overlay, typed filters and searches,
  // Esc on a filtered list, F1.
  bool explorerKey(const KeyEvent& ev);
  void drawExplorer();
  void showView(View v);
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
  void backToListing();
  void copyToClipboard(bool json);
  std::vector<std::string> helpLines() const;
  bool cliShow(const std::vector<std::string>& words);
  bool cliCommit(const std::vector<std::string>& words);
  bool cliBlobs(const std::vector<std::string>& words);
  bool cliSaveBlob(const std::vector<std::string>& words);
  bool cliHelp(const std::vector<std::string>& words);
  // Live following (screen_home_follow.cpp).
  void initFollow();
  bool cliFollow(const std::vector<std::string>& words);
  bool cliUnfollow(const std::vector<std::string>& words);
  void stopFollow();
  // A snapshot the follow reached: shown in place when it is of the account on screen.
  void showLive(std::shared_ptr<Pds> pds, const std::string& line, bool fresh);

  App* a = nullptr;
  Repo* r = nullptr;
  int64_t w = 0;
  int64_t h = 0;
  CellStyle style;
  std::shared_ptr<toolkit::TopMenuLayout> menuLayout;
  std::shared_ptr<toolkit::Menu> menu;
  std::shared_ptr<toolkit::LinearLayout> layout;
  std::shared_ptr<toolkit::LinearLayout> columns;
  std::shared_ptr<Pds> activePds;
  std::vector<EntryType> pdsListingTypes;
  std::shared_ptr<SimpleListWithHelp> pdsListing;
  std::vector<atproto::NSID> pdsNSIDs;
  std::shared_ptr<JsonContent> jsonContent;
  std::shared_ptr<toolkit::Alert> alert;
  std::shared_ptr<toolkit::LinearLayout> alertLayout;
  std::shared_ptr<toolkit::Cli> cli;
  int64_t cursor = 0;

  std::shared_ptr<ChangesView> changesView_;
  std::shared_ptr<toolkit::Widget> changesReplaced_;  // the upper part the changes view stands in for
  View view_ = View::Listing;
  std::shared_ptr<toolkit::LinearLayout> collectionView_;
  std::shared_ptr<toolkit::LinearLayout> documentView_;
  std::shared_ptr<KeyList> keyList_;
  std::shared_ptr<RecordPane> recordPane_;
  std::shared_ptr<HelpOverlay> helpOverlay_;
  PromptLine listingFilter_;
  std::vector<std::string> listingAll_;  // every collection, before the filter
  std::string viewNsid_;
  std::shared_ptr<const std::vector<BlobEntry>> blobs_;

  std::shared_ptr<atproto::WebSocketConnector> wsConnector_;
  JobId followJob_ = 0;
  uint64_t followGeneration_ = 0;
  std::string followedDid_;
  AccountNewsBook accountNews_;  // what the event streams said of followed accounts
  JobId loadJob_ = 0;     // the running load, 0 for none
  std::string loadWhat_;  // its command line, as typed
};

}  // namespace kelpo

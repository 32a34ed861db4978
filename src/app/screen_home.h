// ScreenHome: the program's one screen. A menu bar over the listing of record collections and
// the JSON pane, with the command line pane below them. The screen builds that tree and the
// controllers that bring it to life, one per feature (loading, identity, changes, follow, the
// explorer); they share the snapshot on display (DisplayedSnapshot) and register their
// commands and keys through the HomeHost the screen is to them.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app_screen.h"
#include "app/displayed_snapshot.h"
#include "app/explorer_controller.h"
#include "app/home_host.h"
#include "platform/terminal/graphics_form.h"
#include "atproto/net/websocket.h"
#include "data/account_news.h"
#include "data/models/repo_snapshot.h"
#include "platform/terminal/cell_style.h"

namespace kelpo::toolkit {
class Alert;
class Cli;
class LinearLayout;
class TopMenuLayout;
class Widget;
}  // namespace kelpo::toolkit

namespace kelpo {

class BacklinksController;
class BackupController;
class ChangesController;
class ChangesView;
class FollowController;
class HelpOverlay;
class HistoryController;
class IdentityController;
class ImageController;
class JsonContent;
class KeyList;
class LexiconController;
class LoadController;
class StatsController;
class StatsView;
class RecordPane;
class SimpleListWithHelp;

class ScreenHome : public AppScreen, public HomeHost {
 public:
  ScreenHome();
  ~ScreenHome() override;

  void Init(App& app) override;
  void Draw() override;
  Result<void> Exit() override { return {}; }
  std::string GetName() const override { return "home"; }
  bool HandleKey(const KeyEvent& ev) override;
  void HandleResize(const ResizeEvent& ev) override;
  void HandleTime(const TickEvent& ev) override;
  // Appends to the command line pane's log and shows the pane.
  void LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) override;
  using AppScreen::Log;

  // Loads `target` as `getpds` does for a handle or a DID, or as `opencar` does for a word
  // that names a file (NamesLocalFile): the commands' own code path, with their messages.
  // `kelpo ui <target>` calls it once the loop runs.
  void Open(const std::string& target);
  // What the terminal answered to the graphics query before the screen was taken over
  // (`graphics: auto` takes it where the environment names no terminal).
  void SetProbedGraphics(std::optional<GraphicsForm> form);

  // HomeHost: what the controllers are given.
  App& GetApp() override { return *a; }
  Repo& GetRepo() override { return *r; }
  const CellStyle& Style() const override { return style; }
  DisplayedSnapshot& Displayed() override { return displayed_; }
  void AddCommand(const std::string& name, Command run) override;
  void AddKeys(KeyHandler handle) override { keyHandlers_.push_back(std::move(handle)); }
  void AddOverlay(std::function<void()> draw) override { overlays_.push_back(std::move(draw)); }
  void AddVimModeListener(std::function<void(bool vim)> apply) override {
    vimModeListeners_.push_back(std::move(apply));
  }
  void ShowCommandLine() override;
  void HideCommandLine() override;
  void AddViewKeeper(ViewKeeper keeper) override;
  void ViewChanging() override;
  void ViewLeaving(ViewPlace::Kind to) override;
  bool GoBack() override;
  bool GoForward() override;
  void LookUpIdentity(const std::string& id) override;
  void AddViewHelp(std::function<std::optional<ViewHelp>()> help) override {
    viewHelp_.push_back(std::move(help));
  }
  std::optional<ViewHelp> ShownViewHelp() const override;
  std::shared_ptr<toolkit::Widget> PutAboveCommandLine(
      const std::shared_ptr<toolkit::Widget>& part) override;

  // The parts of the tree, for the controllers, the tests and the App.
  const std::shared_ptr<toolkit::TopMenuLayout>& MenuLayout() const override { return menuLayout; }
  const std::shared_ptr<toolkit::LinearLayout>& Body() const override { return layout; }
  const std::shared_ptr<toolkit::LinearLayout>& Columns() const override { return columns; }
  const std::shared_ptr<toolkit::Cli>& CommandLine() const override { return cli; }
  const std::shared_ptr<SimpleListWithHelp>& Listing() const override { return pdsListing; }
  const std::shared_ptr<JsonContent>& JsonPane() const override { return jsonContent; }
  const std::shared_ptr<toolkit::Alert>& Dialog() const { return alert; }
  const RepoSnapshot::Ptr& ActivePds() const { return displayed_.Get(); }

  // What the controllers show, for tests.
  // The view of what changed since the last look (ChangesController).
  const std::shared_ptr<ChangesView>& ChangesPane() const;
  bool ChangesShown() const;
  // Whether a getpds or opencar is running (off the loop's thread); its progress is the
  // command line pane's title meanwhile (LoadController).
  bool LoadInProgress() const override;
  // The explorer's views of the repository (ExplorerController).
  using View = ExplorerController::View;
  View CurrentView() const { return explorer_->CurrentView(); }
  const std::shared_ptr<KeyList>& KeyPane() const { return explorer_->KeyPane(); }
  const std::shared_ptr<RecordPane>& RecordView() const { return explorer_->RecordView(); }
  const std::shared_ptr<HelpOverlay>& Help() const { return explorer_->Help(); }
  // The collection the collection view shows.
  const std::string& ViewedCollection() const { return explorer_->ViewedCollection(); }
  // The identity view of `whois` (IdentityController).
  const std::shared_ptr<RecordPane>& IdentityPane() const;
  bool IdentityShown() const;
  // Back and forward (HistoryController).
  const ViewHistory& History() const;
  // The list of records referring to the record shown (BacklinksController), and whether it
  // is on screen.
  const std::shared_ptr<KeyList>& BacklinkList() const;
  bool BacklinksShown() const;
  // The records' lexicons on screen and the schema view (LexiconController).
  const LexiconController& Lexicons() const { return *lexicon_; }
  // The stats charts (StatsController).
  const std::shared_ptr<StatsView>& StatsPane() const;
  bool StatsShown() const;
  bool StatsCounting() const;
  // Live following (FollowController): the account followed, empty when none.
  const std::string& FollowedDid() const;
  // Connector for the event stream; tests put another in place before `follow`.
  void SetWebSocketConnector(std::shared_ptr<atproto::WebSocketConnector> connector);

 private:
  void initMenu();
  void toggleCli();
  // Shows the command line pane if hidden and gives it the keys (":").
  void focusCommandLine();
  void fitCommandLine();
  bool toggleVimMode();
  void update();

  App* a = nullptr;
  Repo* r = nullptr;
  CellStyle style;
  std::shared_ptr<toolkit::TopMenuLayout> menuLayout;
  std::shared_ptr<toolkit::LinearLayout> layout;
  std::shared_ptr<toolkit::LinearLayout> columns;
  std::shared_ptr<SimpleListWithHelp> pdsListing;
  std::shared_ptr<JsonContent> jsonContent;
  std::shared_ptr<toolkit::Alert> alert;
  std::shared_ptr<toolkit::LinearLayout> alertLayout;
  std::shared_ptr<toolkit::Cli> cli;

  DisplayedSnapshot displayed_;
  AccountNewsBook accountNews_;  // what the event streams said of followed accounts
  std::vector<KeyHandler> keyHandlers_;
  std::vector<std::function<void()>> overlays_;
  std::vector<std::function<std::optional<ViewHelp>()>> viewHelp_;
  std::vector<std::function<void(bool)>> vimModeListeners_;
  std::shared_ptr<atproto::WebSocketConnector> wsConnector_;  // until the follow is built

  std::unique_ptr<LoadController> load_;
  std::unique_ptr<HistoryController> history_;
  std::unique_ptr<IdentityController> identity_;
  std::unique_ptr<ChangesController> changes_;
  std::unique_ptr<FollowController> follow_;
  std::unique_ptr<ExplorerController> explorer_;
  std::unique_ptr<BacklinksController> backlinks_;
  std::unique_ptr<LexiconController> lexicon_;
  std::unique_ptr<StatsController> stats_;
  std::unique_ptr<BackupController> backup_;
  std::unique_ptr<ImageController> images_;
  std::optional<GraphicsForm> probedGraphics_;
};

}  // namespace kelpo

// ScreenHome: building the widget tree, routing keys, and the commands that load repositories.
#include "app/screen_home.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "app/app.h"
#include "app/background_jobs.h"
#include "atproto/identity/identity_report.h"
#include "data/identity_directory.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"
#include "toolkit/helpers/borders.h"
#include "toolkit/wdgt_alert.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "toolkit/wdgt_menu.h"
#include "toolkit/wdgt_top_menu_layout.h"
#include "widgets/json_content.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"
#include "widgets/list_with_help.h"

namespace kelpo {

using toolkit::LinearLayoutHorizontal;

void ScreenHome::Init(App& app) {
  a = &app;
  r = &app.GetRepo();
  style = app.Style();

  menuLayout = toolkit::NewTopMenuLayout("home.toplayout", style);
  initMenu();
  initCli();
  initChanges();
  initFollow();

  alert = toolkit::NewAlert("home.alert", style);
  alert->SetVisible(false);
  alertLayout = toolkit::NewLinearLayout("home.alertlayout", style);
  alertLayout->Add(alert);

  layout = toolkit::NewLinearLayout("home.layout", style);
  columns = toolkit::NewLinearLayout("home.layout.columns", style);
  columns->SetOrientation(LinearLayoutHorizontal);

  pdsListing = NewSimpleListWithHelp("pdslisting", style);
  pdsListing->SetBorder(toolkit::BRD_SIMPLE);
  pdsListing->SetTitle("No PDS Loaded");
  pdsListing->SetOnSelect(
      [this](int64_t index, const std::string& item) { return selectPdsListingEntry(index, item); });
  pdsListing->SetOnChange(
      [this](int64_t index, const std::string& item) { return updateJsonView(index, item); });
  pdsListing->SetVimMode(a->Config().GetBool("vimMode"));

  jsonContent = NewJsonContent("jsoncontent", style);

  columns->Add(pdsListing);
  columns->Add(jsonContent);
  layout->Add(columns);
  layout->Add(cli);
  layout->SetWeight(columns, 4);

  menuLayout->SetWidget(layout);
  initExplorer();
}

void ScreenHome::initMenu() {
  menuLayout->SetActive(true);
  const auto& bar = menuLayout->Menu();
  auto exitItem = bar->CreateMenuItem(
      "Exit",
      [this] {
        a->Exit();
        return true;
      },
      U'x');
  auto file = bar->CreateMenuItem("File", nullptr, U'f', exitItem);
  auto vim = bar->CreateMenuItem("Toggle Vim Mode", [this] { return toggleVimMode(); }, U'v');
  auto settings = bar->CreateMenuItem("Settings", nullptr, U's', vim);
  menuLayout->AddMenuItems(file, settings);
}

bool ScreenHome::toggleVimMode() {
  ConfigStore& config = a->Config();
  config.Set("vimMode", !config.GetBool("vimMode"));
  // A failed write keeps the new value for this run; there is nowhere useful to report it.
  (void)config.WriteConfig();
  update();
  return true;
}

void ScreenHome::initCli() {
  cli = toolkit::NewCli("home.cli", style);
  cli->SetVisible(true);
  if (!cli->HasCommand("getpds")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "getpds", [this](const std::vector<std::string>& words) { return cliGetPds(words); }));
  }
  if (!cli->HasCommand("opencar")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "opencar", [this](const std::vector<std::string>& words) { return cliOpenCar(words); }));
  }
  if (!cli->HasCommand("whois")) {
    cli->AddCommand(toolkit::NewCliCommand(
        "whois", [this](const std::vector<std::string>& words) { return cliWhois(words); }));
  }
}

void ScreenHome::Draw() {
  // The alert is never shown by this screen, so it is not drawn.
  a->DrawWidget(*menuLayout);
  drawExplorer();
}

bool ScreenHome::HandleKey(const KeyEvent& ev) {
  // The App has asked the load to stop; it says so once it has.
  if (ev.Key() == KeyCtrlC && LoadInProgress()) setLoadLine(loadWhat_ + ": cancelling");
  if (alert->Visible()) return alert->HandleKey(ev);
  if (explorerKey(ev)) return true;
  if (ev.Key() == KeyF12) {
    toggleCli();
    return true;
  }
  return menuLayout->HandleKey(ev);
}

void ScreenHome::HandleResize(const ResizeEvent& ev) {
  w = ev.width;
  h = ev.height;
  menuLayout->HandleResize(ev);
  fitCommandLine();
}

void ScreenHome::fitCommandLine() {
  // On a short screen the pane's minimum height is more than its share of the body, and the
  // body's layout then runs past its last row, taking the prompt off the screen. The columns
  // give up the rows the pane needs.
  if (!layout->Contains(cli)) return;
  const int64_t excess = cli->GetY() + cli->GetH() - layout->GetH();
  if (excess <= 0) return;
  const int64_t columnsH = std::max<int64_t>(0, columns->GetH() - excess);
  columns->HandleResize(ResizeEvent{columns->GetW(), columnsH, Clock::now()});
  cli->SetPos(toolkit::Coord{cli->GetX(), std::max<int64_t>(0, cli->GetY() - excess)});
}

void ScreenHome::HandleTime(const TickEvent& ev) { menuLayout->HandleTime(ev); }

void ScreenHome::LogArgs(std::string_view format, std::span<const toolkit::PrintfArg> args) {
  cli->LogText(toolkit::FormatPrintfArgs(format, args));
  showCli();
}

void ScreenHome::toggleCli() {
  if (layout->Contains(cli)) {
    hideCli();
  } else {
    showCli();
  }
}

void ScreenHome::showCli() {
  if (layout->Contains(cli)) return;
  layout->Add(cli);
  fitCommandLine();
}

void ScreenHome::hideCli() {
  if (!layout->Contains(cli)) return;
  layout->Delete(cli);
  // A hidden pane keeps no focus, so that it does not come back looking focused beside the
  // pane that now has the keys.
  cli->SetActive(false);
}

bool ScreenHome::refuseSecondLoad() {
  if (!LoadInProgress()) return false;
  Log("%s is still running; wait for it, or press Ctrl-C to cancel it", loadWhat_);
  return true;
}

void ScreenHome::setLoadLine(const std::string& text) { cli->SetTitle(text); }

void ScreenHome::startLoad(std::string what, LoadWork work, LoadDone done) {
  loadWhat_ = what;
  setLoadLine(what);
  BackgroundJobs::Options options;
  options.name = what;
  options.cancelOnInterrupt = true;
  options.onProgress = [this](const std::string& text) {
    if (LoadInProgress()) setLoadLine(text);
  };
  loadJob_ = a->Jobs().Start(options, [this, what, work = std::move(work),
                                       done = std::move(done)](JobContext& job) {
    ThreadPool pool;
    FetchOptions fetch;
    fetch.cancelled = job.CancelFn();
    fetch.pool = &pool;
    // Reports come often (every received chunk); a few a second are enough for the line.
    auto last = std::chrono::steady_clock::time_point{};
    std::optional<LoadProgress::Stage> lastStage;
    fetch.progress = [&job, &last, &lastStage, what](const LoadProgress& p) {
      const auto now = std::chrono::steady_clock::now();
      if (lastStage == p.stage && now - last < std::chrono::milliseconds(100)) return;
      last = now;
      lastStage = p.stage;
      job.Progress(what + ": " + DescribeLoadProgress(p));
    };
    LoadResult result;
    try {
      result = work(fetch);
    } catch (const std::exception& e) {
      result.got = {nullptr, Fail(what + ": " + e.what())};
    }
    const bool cancelled = job.Cancelled() && !result.got.status;
    job.PostToLoop([this, what, cancelled, result = std::move(result), done]() mutable {
      loadJob_ = 0;
      setLoadLine("");
      if (cancelled) {
        cli->Log("%s: cancelled", what);
        return;
      }
      done(std::move(result));
    });
  });
}

bool ScreenHome::cliGetPds(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'getpds <atproto id>'");
    return true;
  }
  if (refuseSecondLoad()) return true;
  const std::string id = words[1];
  // `fetched`: not from the cache, so it may say what changed since the earlier copy.
  // A snapshot from the cache was verified when it was loaded; its line is logged then.
  auto retrieved = [this, id](const std::shared_ptr<Pds>& pds, bool fetched) {
    if (fetched) logVerification(*pds, false);
    cli->Log("Retrieved: %s (%s)", pds->AtId.String(), pds->Did.String());
    if (fetched) logSinceLastLook(*pds);
    showPds(pds, pds->AtId.String() + " (" + pds->Did.String() + ")");
    if (fetched) logVerification(*pds, true);
  };
  if (auto fresh = r->Fresh(id)) {
    retrieved(fresh, false);
    return true;
  }
  if (!r->fetch) {
    cli->Log("%s", "no repository fetcher");
    return true;
  }
  // Read here, on the loop's thread: the fetch itself never touches the configuration.
  auto settings = r->Settings();
  if (!settings) {
    cli->Log("%s", settings.error().message);
    return true;
  }
  startLoad(
      "getpds " + id,
      [fetch = r->fetch, id, settings = *settings](FetchOptions options) {
        options.settings = &settings;
        LoadResult result;
        result.got = fetch(id, options);
        if (!result.got.status && IsNetworkFailure(result.got.status.error())) {
          result.note = OfflineNote(settings.dataDir, id);
        }
        return result;
      },
      [this, id, retrieved](LoadResult result) {
        if (!result.got.status) {
          cli->Log("%s", result.got.status.error().message);
          if (!result.note.empty()) cli->Log("%s", result.note);
          return;
        }
        if (!result.got.pds) {
          cli->Log("%s", "repository fetch returned no snapshot");
          return;
        }
        r->Store(id, result.got.pds);
        retrieved(result.got.pds, true);
      });
  return true;
}

std::string ScreenHome::OfflineNote(const std::string& dataDir, const std::string& id) {
  auto copy = FindDownloadedCopy(dataDir, id);
  if (!copy) return "The network is unreachable, and there is no downloaded copy of " + id + ".";
  return "The network is unreachable. The last downloaded copy of " + id + " is " + copy->path +
         ", " + DescribeAge(std::chrono::system_clock::now() - copy->modified) +
         " old: 'opencar " + copy->path + "' opens it.";
}

bool ScreenHome::cliOpenCar(const std::vector<std::string>& words) {
  // The path is the rest of the line, so that a path holding blanks can be typed as it is.
  std::string path;
  for (size_t i = 1; i < words.size(); ++i) path += (i > 1 ? " " : "") + words[i];
  if (path.empty()) {
    Log("No path given.");
    Log("Usage: 'opencar <path to a .car file>'");
    return true;
  }
  if (refuseSecondLoad()) return true;
  // Read here, on the loop's thread: the DID document of the commit's did is resolved with
  // these settings.
  auto settings = r->Settings();
  if (!settings) {
    cli->Log("%s", settings.error().message);
    return true;
  }
  startLoad(
      "opencar " + path,
      [path, settings = *settings](const FetchOptions& options) {
        UnpackOptions unpack;
        unpack.pool = options.pool;
        unpack.cancelled = options.cancelled;
        unpack.progress = [&options](size_t records) {
          LoadProgress p;
          p.stage = LoadProgress::Stage::Unpacking;
          p.records = records;
          options.progress(p);
        };
        LoadProgress verifying;
        verifying.stage = LoadProgress::Stage::Verifying;
        options.progress(verifying);
        LoadResult result;
        result.got = LoadPdsFromCar(path, unpack, &settings);
        return result;
      },
      [this, path](LoadResult result) {
        if (!result.got.status) {
          cli->Log("%s", result.got.status.error().message);
          return;
        }
        logVerification(*result.got.pds, false);
        cli->Log("Opened: %s (%s)", path, result.got.pds->Did.String());
        showPds(result.got.pds, path + " (" + result.got.pds->Did.String() + ")");
        logVerification(*result.got.pds, true);
      });
  return true;
}

void ScreenHome::logVerification(const Pds& pds, bool afterShowing) {
  if (!pds.verification) return;
  // A repository that failed a check is shown with the pane open on what failed; any other
  // outcome goes into the log before the load's own message.
  const bool failed = pds.verification->Failed();
  if (afterShowing && failed) Log("%s", pds.verification->Line());
  if (!afterShowing && !failed) cli->Log("%s", pds.verification->Line());
}

bool ScreenHome::cliWhois(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'whois <handle or did>'");
    return true;
  }
  auto id = atproto::ParseAtIdentifier(words[1]);
  if (!id) {
    Log("%s", id.error().message);
    return true;
  }
  auto directory = IdentityDirectory(a->Config());
  if (!directory) {
    Log("%s", directory.error().message);
    return true;
  }
  Log("Looking up %s ...", words[1]);
  // The lookups run on a worker; their answer comes back to the loop as log lines.
  auto shared = std::make_shared<atproto::Directory>(std::move(*directory));
  BackgroundJobs::Options job;
  job.name = "whois " + words[1];
  job.cancelOnInterrupt = true;
  a->Jobs().Start(std::move(job), [this, shared, id = *id](JobContext& context) {
    auto report = atproto::BuildIdentityReport(*shared, id, context.CancelFn());
    const bool cancelled = context.Cancelled();
    std::vector<std::string> lines =
        cancelled ? std::vector<std::string>{"whois cancelled"} : report.Lines();
    context.PostToLoop([this, cancelled, did = report.did, lines = std::move(lines)] {
      for (const auto& line : lines) Log("%s", line);
      // What a follow heard of the account since: its status and identity changes.
      const AccountNews* news = cancelled ? nullptr : accountNews_.Find(did);
      if (news) {
        for (const auto& line : news->Lines()) Log("%s", line);
      }
    });
  });
  return true;
}

void ScreenHome::Open(const std::string& target) {
  if (NamesLocalFile(target)) {
    cliOpenCar({"opencar", target});
  } else {
    cliGetPds({"getpds", target});
  }
}

void ScreenHome::showPds(std::shared_ptr<Pds> pds, const std::string& title) {
  closeChanges();
  pdsListing->SetTitle(title);
  pdsListingTypes.clear();
  std::vector<std::string> nsids = pds->NSIDStringList();
  pdsListingTypes.assign(nsids.size(), EntryNSID);
  pdsListing->SetList(std::move(nsids));
  hideCli();
  activePds = std::move(pds);
  resetListing();
}

bool ScreenHome::selectPdsListingEntry(int64_t index, const std::string& item) {
  return updateJsonView(index, item);
}

bool ScreenHome::updateJsonView(int64_t index, const std::string& item) {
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

void ScreenHome::update() {
  const bool vim = a->Config().GetBool("vimMode");
  pdsListing->SetVimMode(vim);
  if (keyList_) keyList_->SetVimMode(vim);
  if (recordPane_) recordPane_->SetVimMode(vim);
}

}  // namespace kelpo

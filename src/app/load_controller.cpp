// LoadController: the commands getpds and opencar, run as background jobs.
#include "app/load_controller.h"

#include <chrono>
#include <optional>

#include "app/app.h"
#include "atproto/identity/syntax.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "data/models/pds_fetch.h"
#include "toolkit/wdgt_cli.h"

namespace kelpo {

LoadController::LoadController(HomeHost& host) : HomeController(host) {
  host_.AddCommand("getpds", [this](const std::vector<std::string>& words) { return cliGetPds(words); });
  host_.AddCommand("opencar", [this](const std::vector<std::string>& words) { return cliOpenCar(words); });
  // The App has asked the load to stop; it says so once it has. The key goes on to the tree.
  host_.AddKeys([this](const KeyEvent& ev) {
    if (ev.Key() == KeyCtrlC && InProgress()) setLoadLine(loadWhat_ + ": cancelling");
    return false;
  });
}

void LoadController::showPds(RepoSnapshot::Ptr pds, const std::string& title, bool downloaded) {
  SnapshotChange change;
  change.kind = SnapshotChange::Kind::Replaced;
  change.title = title;
  change.downloaded = downloaded;
  host_.Displayed().Set(std::move(pds), std::move(change));
}

bool LoadController::refuseSecondLoad() {
  if (!InProgress()) return false;
  Log("%s is still running; wait for it, or press Ctrl-C to cancel it", loadWhat_);
  return true;
}

void LoadController::setLoadLine(const std::string& text) { cli->SetTitle(text); }

void LoadController::startLoad(std::string what, LoadWork work, LoadDone done) {
  loadWhat_ = what;
  setLoadLine(what);
  BackgroundJobs::Options options;
  options.name = what;
  options.cancelOnInterrupt = true;
  options.onProgress = [this](const std::string& text) {
    if (InProgress()) setLoadLine(text);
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
      result.got = Fail(what + ": " + e.what());
    }
    const bool cancelled = job.Cancelled() && !result.got;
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

bool LoadController::cliGetPds(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'getpds <atproto id>'");
    return true;
  }
  if (refuseSecondLoad()) return true;
  std::string id = words[1];
  // An at:// URI or a web address names the account to load and what to open in it.
  std::optional<atproto::AtUri> opening;
  if (atproto::IsAddress(id)) {
    auto uri = atproto::ParseAddress(id);
    if (!uri) {
      cli->Log("%s", uri.error().message);
      return true;
    }
    id = uri->authority.String();
    if (uri->collection) opening = std::move(*uri);
  }
  // `fetched`: not from the cache, so it may say what changed since the earlier copy.
  // A snapshot from the cache was verified when it was loaded; its line is logged then.
  auto retrieved = [this, id, opening](const RepoSnapshot::Ptr& pds, bool fetched) {
    if (fetched) logVerification(*pds, false);
    cli->Log("Retrieved: %s (%s)", pds->LoadedBy().String(), pds->AccountDid().String());
    showPds(pds, pds->LoadedBy().String() + " (" + pds->AccountDid().String() + ")", fetched);
    if (fetched) logVerification(*pds, true);
    if (opening) openLoaded(*pds, *opening);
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
        options.notice = [&result](const std::string& text) { result.notices.push_back(text); };
        result.got = fetch(id, options);
        if (!result.got && IsNetworkFailure(result.got.error())) {
          result.note = OfflineNote(settings.dataDir, id);
        }
        return result;
      },
      [this, id, retrieved](LoadResult result) {
        for (const std::string& notice : result.notices) cli->Log("%s", notice);
        if (!result.got) {
          cli->Log("%s", result.got.error().message);
          if (!result.note.empty()) cli->Log("%s", result.note);
          return;
        }
        if (!*result.got) {
          cli->Log("%s", "repository fetch returned no snapshot");
          return;
        }
        r->Store(id, *result.got);
        retrieved(*result.got, true);
      });
  return true;
}

std::string LoadController::OfflineNote(const std::string& dataDir, const std::string& id) {
  auto copy = FindDownloadedCopy(dataDir, id);
  if (!copy) return "The network is unreachable, and there is no downloaded copy of " + id + ".";
  return "The network is unreachable. The last downloaded copy of " + id + " is " + copy->path +
         ", " + DescribeAge(std::chrono::system_clock::now() - copy->modified) +
         " old: 'opencar " + copy->path + "' opens it.";
}

bool LoadController::cliOpenCar(const std::vector<std::string>& words) {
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
        result.got = RepoSnapshot::FromFile(path, unpack, &settings);
        return result;
      },
      [this, path](LoadResult result) {
        if (!result.got) {
          cli->Log("%s", result.got.error().message);
          return;
        }
        logVerification(**result.got, false);
        cli->Log("Opened: %s (%s)", path, (*result.got)->AccountDid().String());
        showPds(*result.got, path + " (" + (*result.got)->AccountDid().String() + ")", false);
        logVerification(**result.got, true);
      });
  return true;
}

void LoadController::logVerification(const RepoSnapshot& pds, bool afterShowing) {
  if (!pds.Verification()) return;
  // A repository that failed a check is shown with the pane open on what failed; any other
  // outcome goes into the log before the load's own message.
  const bool failed = pds.Verification()->Failed();
  if (afterShowing && failed) Log("%s", pds.Verification()->Line());
  if (!afterShowing && !failed) cli->Log("%s", pds.Verification()->Line());
}

void LoadController::openLoaded(const RepoSnapshot& pds, const atproto::AtUri& uri) {
  // A repository that failed a check stays on the listing, the failure in view.
  if (pds.Verification() && pds.Verification()->Failed()) return;
  // Named by the DID the repository holds, whatever the address named the account by.
  atproto::AtUri loaded = uri;
  loaded.authority = atproto::AtIdentifier(pds.AccountDid());
  if (auto show = cli->GetCommandFor("show")) (void)show->Run({"show", loaded.String()});
}

void LoadController::Open(const std::string& target) {
  if (!atproto::IsAddress(target) && NamesLocalFile(target)) {
    cliOpenCar({"opencar", target});
  } else {
    cliGetPds({"getpds", target});
  }
}

}  // namespace kelpo

// IdentityController: the whois command, run as a background job, and the identity view.
#include "app/identity_controller.h"

#include <cstdlib>

#include "app/app.h"
#include "app/background_jobs.h"
#include "app/clipboard.h"
#include "app/help_entries.h"
#include "app/record_pane_place.h"
#include "atproto/identity/identity_report.h"
#include "data/network_clients.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "platform/terminal/color_map.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/record_pane.h"

namespace kelpo {

using toolkit::BuildEKr;
using toolkit::NewKey;

namespace {

// The log's last line on an answer: who the account is and whether its checks hold.
std::string SummaryLine(const std::string& query, const atproto::IdentityReport& report) {
  std::string line = "whois " + atproto::SafeText(query) + ": ";
  line += report.did.empty() ? std::string("no DID") : report.did;
  if (report.handle) {
    line += ", handle " + atproto::SafeText(report.handle->handle) +
            (report.handle->Verified() ? " verified" : " NOT verified");
  }
  // An error ends the line here, so a report that failed never goes on to claim anything about its
  // checks.
  if (report.error) return line + "; " + atproto::SafeText(*report.error);
  return line + (report.AllHolds() ? "; every check holds" : "; NOT every check holds");
}

// The identity view's keys, for F1 and `help`.
constexpr HelpEntry kIdentityKeys[] = {
    {"Up, Down, PgUp, PgDn", "scroll (j, k, Ctrl-F, Ctrl-B in vim mode)"},
    {"Home, End", "top, bottom (g, G in vim mode)"},
    {"Left, Right", "scroll sideways (h, l); Left at the edge: back"},
    {"q", "go back, as Left at the edge (never quits)"},
    {"/", "search the text; Enter runs it, Esc cancels"},
    {"n, N", "next, previous match"},
    {"y", "copy the account's DID"},
    {"Y", "copy the whole answer"},
};

}  // namespace

// The setting gives the vim mode at the start; the listener registered below carries later changes
// to the pane.
IdentityController::IdentityController(HomeHost& host, const AccountNewsBook& news)
    : HomeController(host), accountNews_(news) {
  pane_ = NewRecordPane("home.identity", style);
  pane_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  pane_->SetPalette(NoColorRequested(std::getenv("NO_COLOR")) ? PlainPalette(style)
                                                              : ColourPalette(style));
  pane_->SetOnBack([this] { leave(); });
  pane_->GetKeyMap().Add(NewKey(BuildEKr(U'y'), [this](const KeyEvent&) {
    copy(false);
    return true;
  }));
  pane_->GetKeyMap().Add(NewKey(BuildEKr(U'Y'), [this](const KeyEvent&) {
    copy(true);
    return true;
  }));
  // The pane gets a layout of its own, so the whole view can be swapped in above the command line,
  // and finding that layout in the body is enough to know that the view is on screen.
  view_ = toolkit::NewLinearLayout("home.layout.identity", style);
  view_->SetOrientation(toolkit::LinearLayoutHorizontal);
  view_->Add(pane_);

  host_.AddCommand("whois",
                   [this](const std::vector<std::string>& words) { return cliWhois(words); });
  // A search being typed takes every key (Backspace included) before the history does.
  host_.AddKeys([this](const KeyEvent& ev) {
    // All three must hold: the view on screen, the pane with the focus, and a search being typed.
    // Otherwise the key goes on to the handlers added later and to the widget tree.
    if (!Shown() || !pane_->Active() || !pane_->Typing()) return false;
    return pane_->HandleKey(ev);
  });
  host_.AddVimModeListener([this](bool on) { pane_->SetVimMode(on); });
  host_.AddViewKeeper({[this] { return capturePlace(); },
                       [this](const ViewPlace& place) { return restorePlace(place); }});
  host_.AddViewHelp([this]() -> std::optional<HomeHost::ViewHelp> {
    if (!Shown()) return std::nullopt;
    HomeHost::ViewHelp help{"identity", {"In the identity view"}};
    AppendHelpEntries(help.keys, kIdentityKeys);
    return help;
  });
}

// Asked of the widget tree each time, so no flag has to be kept in step when another controller
// puts its own view in this place. The search keys, the help source and capturePlace depend on it.
bool IdentityController::Shown() const { return host_.Body()->Contains(view_); }

bool IdentityController::cliWhois(const std::vector<std::string>& words) {
  // words[0] is the command itself, so the id is words[1]; words after it are ignored.
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'whois <handle or did>'");
    return true;
  }
  LookUp(words[1]);
  return true;
}

// Works in three steps: the id and the network clients are checked here on the loop, the report is
// built on a worker, and a posted closure shows it. A bad id or failing client setup is logged
// before any job starts.
void IdentityController::LookUp(const std::string& text) {
  auto id = atproto::ParseAtIdentifier(text);
  if (!id) {
    Log("%s", id.error().message);
    return;
  }
  auto clients = NewNetworkClients(a->Config());
  if (!clients) {
    Log("%s", clients.error().message);
    return;
  }
  Log("Looking up %s ...", text);
  // The lookups run on a worker; their answer comes back to the loop as log lines and the
  // identity view.
  auto shared = std::make_shared<atproto::Directory>(clients->Directory());
  BackgroundJobs::Options job;
  job.name = "whois " + text;
  job.cancelOnInterrupt = true;
  // The job keeps its own copies of the id and the query, since the caller's text may be gone by
  // the time the worker reads it. The worker only builds strings; the log, the news book and the
  // pane are left to the posted closure.
  a->Jobs().Start(std::move(job), [this, shared, id = *id, query = text](JobContext& context) {
    auto report = atproto::BuildIdentityReport(*shared, id, context.CancelFn());
    // Read once, after the report is built, so that the lines, the summary and the closure agree
    // even when a cancel arrives in between.
    const bool cancelled = context.Cancelled();
    std::vector<std::string> lines =
        cancelled ? std::vector<std::string>{"whois cancelled"} : report.Lines();
    std::string summary = cancelled ? std::string() : SummaryLine(query, report);
    // Either the DID or a text starting with "whois "; copy() tells the two apart by the "did:"
    // prefix.
    std::string heading = report.did.empty() ? "whois " + atproto::SafeText(query) : report.did;
    context.PostToLoop([this, cancelled, did = report.did, lines = std::move(lines),
                        summary = std::move(summary), heading = std::move(heading)]() mutable {
      for (const auto& line : lines) Log("%s", line);
      // The log already has its "whois cancelled" line; the view on screen and the history stay as
      // they were.
      if (cancelled) return;
      // What a follow heard of the account since: its status and identity changes.
      if (const AccountNews* news = accountNews_.Find(did)) {
        // The news goes into `lines` as well as the log, so the view, a copy of the whole answer
        // and a place in the history hold it too.
        for (const auto& line : news->Lines()) {
          Log("%s", line);
          lines.push_back(line);
        }
      }
      Log("%s", summary);
      showIdentity(heading, lines);
    });
  });
}

void IdentityController::showIdentity(const std::string& heading,
                                      const std::vector<std::string>& lines) {
  host_.ViewChanging();  // before the pane shows another answer
  // capturePlace reads these two members, so they may change only after ViewChanging has saved the
  // old answer from them.
  heading_ = heading;
  lines_ = lines;
  pane_->SetDocument("identity", {heading_},
                     std::make_shared<JsonDocument>(JsonDocument::PlainText(lines_)));
  (void)host_.PutAboveCommandLine(view_);
  // Typing goes on where it was: a command line pane with the keys keeps them (Tab reaches
  // the view).
  const auto& commandLine = host_.CommandLine();
  if (commandLine->Active() && host_.Body()->Contains(commandLine)) return;
  host_.Body()->ActivateWidget(view_);
  pane_->SetActive(true);
}

void IdentityController::leave() {
  // A step back brings the earlier view with its cursor and scroll, so it is tried before the
  // plain listing.
  if (host_.GoBack()) return;
  // Nothing behind (a whois before any load): the listing, as the screen starts.
  (void)host_.PutAboveCommandLine(host_.Columns());
  host_.Body()->ActivateWidget(host_.Columns());
}

void IdentityController::copy(bool all) {
  std::string text =
      all ? (pane_->Document() ? pane_->Document()->Text() : std::string()) : heading_;
  // Without a DID the heading is only the query, so an empty text is handed to CopyToClipboard and
  // its message is logged.
  if (!all && !heading_.starts_with("did:")) text.clear();  // no account was found
  const std::string what = all ? "the identity of " + heading_ : heading_;
  Log("%s", CopyToClipboard(a->TScreen(), text, what, all));
}

std::optional<ViewPlace> IdentityController::capturePlace() const {
  // An empty answer lets the history ask the next keeper, so this must not answer for a view that
  // is off screen.
  if (!Shown()) return std::nullopt;
  ViewPlace place;
  place.kind = ViewPlace::Kind::Identity;
  place.heading = heading_;
  place.lines = lines_;
  CapturePanePlace(*pane_, place);
  return place;
}

bool IdentityController::restorePlace(const ViewPlace& place) {
  if (place.kind != ViewPlace::Kind::Identity) return false;
  // Shows the stored lines again without a new lookup, so news heard since then is not in them.
  // The pane's place is restored afterwards because showIdentity puts a new document in the pane.
  showIdentity(place.heading, place.lines);
  RestorePanePlace(*pane_, place);
  return true;
}

}  // namespace kelpo

// LexiconController: the check of every record after a load, the verdict, marks and notes of
// the record shown, `!`, and the `lexicon` command with its schema view.
#include "app/lexicon_controller.h"

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/explorer_controller.h"
#include "app/help_entries.h"
#include "app/lexicon_marks.h"
#include "atproto/identity/syntax.h"
#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "core/thread_pool.h"
#include "core/utf8.h"
#include "data/lexicon_cache.h"
#include "data/network_clients.h"
#include "data/network_lexicon_source.h"
#include "data/settings.h"
#include "platform/config/config_store.h"
#include "platform/terminal/color_map.h"
#include "toolkit/wdgt_cli.h"
#include "toolkit/wdgt_linear_layout.h"
#include "widgets/json_document.h"
#include "widgets/key_list.h"
#include "widgets/record_pane.h"

namespace kelpo {

namespace {

constexpr HelpEntry kSchemaKeys[] = {
    {"Up, Down, PgUp, PgDn", "move the cursor row, by page (j, k, Ctrl-F, Ctrl-B in vim mode)"},
    {"Home, End", "top, bottom (g, G in vim mode)"},
    {"Enter", "open the lexicon a reference on the cursor row names"},
    {"Space", "fold or unfold the object or array on the cursor row"},
    {"z", "fold or unfold every object and array at the cursor row's depth"},
    {"Left, Right", "scroll sideways (h, l in vim mode); Left at the edge goes back"},
    {"q", "go back, as Left at the edge (never quits)"},
    {"/", "search the text; Enter runs it, Esc cancels"},
    {"n, N", "next, previous match"},
};

}  // namespace

using toolkit::BuildEKr;
using toolkit::NewKey;

// One snapshot's catalog (the one the settings name: the folders, then the network) and the
// linter over it, shared by the job that checks every record and the loop. The job makes
// both, with its cancel test for the lookups over the network, and prepares the collections;
// the loop reads the linter only once the job has said so (`ready`, set on the loop), and
// then only what is prepared, so it never waits for a lookup.
struct LexiconController::Checker {
  std::optional<atproto::LexiconCatalog> catalog;
  std::optional<RecordLinter> linter;
  bool ready = false;  // the loop's
};

namespace {

std::vector<std::string> FoldersOf(const ConfigStore& config) {
  auto settings = ReadSettings(config);
  return settings ? LexiconFoldersFor(*settings) : std::vector<std::string>{};
}

// Threads for the check: it runs beside the loop, so it leaves one processor to it.
size_t CheckThreads() { return std::max<size_t>(MachineThreadCount() - 1, 1); }

// A description or a problem quotes a lexicon or a record: no control character reaches the
// screen, and a note is never longer than any edge (cut at a character's start).
std::string Printable(std::string_view text) { return ControlsReplaced(text); }
std::string NoteText(std::string_view text) {
  constexpr size_t kMaxNoteBytes = 1024;
  if (text.size() > kMaxNoteBytes) {
    size_t cut = kMaxNoteBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  return ControlsReplaced(text);
}

}  // namespace

LexiconController::LexiconController(HomeHost& host) : HomeController(host) {
  noColor_ = NoColorRequested(std::getenv("NO_COLOR"));
  pane_ = NewRecordPane("home.lexicon", style);
  pane_->SetVimMode(a->Config().GetBool(setting::kVimMode.name));
  pane_->SetCursorEnabled(true);
  pane_->SetPalette(noColor_ ? PlainPalette(style) : ColourPalette(style));
  pane_->SetOnBack([this] { leave(); });
  pane_->SetOnOpen([this](int64_t line) { openReference(line); });
  view_ = toolkit::NewLinearLayout("home.layout.lexicon", style);
  view_->SetOrientation(toolkit::LinearLayoutHorizontal);
  view_->Add(pane_);

  host_.AddCommand("lexicon", [this](const std::vector<std::string>& words) { return cliLexicon(words); });
  // A search being typed in the schema view takes every key before the history does.
  host_.AddKeys([this](const KeyEvent& ev) {
    if (!Shown() || !pane_->Active() || !pane_->Typing()) return false;
    return pane_->HandleKey(ev);
  });
  host_.AddVimModeListener([this](bool on) { pane_->SetVimMode(on); });
  host_.AddViewKeeper({[this] { return capturePlace(); },
                       [this](const ViewPlace& place) { return restorePlace(place); }});
  host_.AddViewHelp([this]() -> std::optional<HomeHost::ViewHelp> {
    if (!Shown()) return std::nullopt;
    HomeHost::ViewHelp help{"schema", {"In the schema view"}};
    AppendHelpEntries(help.keys, kSchemaKeys);
    return help;
  });
}

void LexiconController::Attach(ExplorerController& explorer) {
  explorer_ = &explorer;
  explorer.SetOnRecordShown([this](const std::string& path) { markRecord(path); });
  explorer.RecordView()->GetKeyMap().Add(
      NewKey(BuildEKr(U'!'), [this](const KeyEvent&) { return stepProblems(); }));
  // After the explorer: a newer commit's record is shown in place before its check starts.
  host_.Displayed().Subscribe([this](const SnapshotChange&) { startCheck(); });
}

// A check still running is cancelled and joined by the App when it ends (which may be
// before the screen is gone: the jobs are not touched here).
LexiconController::~LexiconController() = default;

bool LexiconController::Shown() const { return host_.Body()->Contains(view_); }

void LexiconController::startCheck() {
  ++generation_;
  if (job_) a->Jobs().Cancel(*job_);
  job_.reset();
  counts_.clear();
  checking_ = false;
  checker_.reset();
  const RepoSnapshot::Ptr snapshot = activePds;
  if (!snapshot || !snapshot->HasRepository()) return;
  auto checker = std::make_shared<Checker>();
  checker_ = checker;
  checking_ = true;
  std::optional<NetworkClients> clients;
  if (auto made = NewNetworkClients(a->Config())) clients.emplace(std::move(*made));
  BackgroundJobs::Options options;
  options.name = "lexicon check";
  const uint64_t generation = generation_;
  job_ = a->Jobs().Start(options, [this, generation, snapshot, checker,
                                   clients = std::move(clients)](JobContext& job) {
    // The lexicons first: the record on show can be checked on the loop once they are read.
    // Settings that do not read leave no catalog to ask: every collection is without one.
    checker->catalog.emplace(clients ? LexiconCatalogFor(*clients, job.CancelFn())
                                     : atproto::FolderCatalog({}));
    checker->linter.emplace(*checker->catalog);
    checker->linter->Prepare(snapshot->NSIDStringList());
    if (job.Cancelled()) return;
    job.PostToLoop([this, generation, checker] {
      checker->ready = true;
      if (generation != generation_) return;
      if (stillMarked()) markRecord(markedPath_);
    });
    ThreadPool pool(CheckThreads());
    auto counts = LintSnapshot(*snapshot, *checker->linter, pool, job.CancelFn());
    if (!counts) return;
    job.PostToLoop([this, generation, counts = std::move(*counts)]() mutable {
      if (generation != generation_) return;  // a newer snapshot is on display
      counts_ = std::move(counts);
      checking_ = false;
      job_.reset();
      markKeyList();
    });
  });
  markKeyList();
}

std::string LexiconController::CountText(const std::string& collection) const {
  if (checking_) return "checking\u2026";
  auto it = counts_.find(collection);
  if (it == counts_.end()) return {};
  const CollectionLint& c = it->second;
  if (!c.lexicon) return "no lexicon";
  if (c.invalid == 0) return "all valid";
  return atproto::WithThousands(uint64_t(c.invalid)) + " invalid";
}

void LexiconController::markKeyList() {
  if (explorer_->CurrentView() != ExplorerController::View::Collection) return;
  const std::string& collection = explorer_->ViewedCollection();
  const std::string text = CountText(collection);
  // Dim unless some are invalid: then red (bold with NO_COLOR).
  CellStyle s = style.Dim(true);
  auto it = counts_.find(collection);
  if (!checking_ && it != counts_.end() && it->second.invalid > 0) {
    s = noColor_ ? style.Bold(true) : style.Foreground(Color::Palette(1)).Bold(true);
  }
  explorer_->KeyPane()->SetEdgeNote(text, s);
}

bool LexiconController::stillMarked() const {
  const auto doc = markedDoc_.lock();
  return doc && doc == explorer_->RecordView()->Document();
}

void LexiconController::markRecord(const std::string& path) {
  const auto& pane = explorer_->RecordView();
  markedPath_ = path;
  markedDoc_ = pane->Document();
  problems_.clear();
  problemsListed_ = false;
  markKeyList();
  const std::shared_ptr<const JsonDocument> doc = pane->Document();
  const size_t slash = path.find('/');
  if (!doc || !activePds || slash == std::string::npos) return;
  const std::string nsid = path.substr(0, slash);
  const std::string rkey = path.substr(slash + 1);

  RecordPane::Marks marks;
  marks.verdictStyle = style.Dim(true);
  bool looked = false;
  const bool ready = checker_ && checker_->ready;
  const atproto::LexType* type = ready ? checker_->linter->PreparedType(nsid, &looked) : nullptr;
  if (!ready || !looked) {
    marks.verdict = "checking lexicon\u2026";
    pane->SetMarks(std::move(marks));
    return;
  }
  RecordLint lint = type ? LintSnapshotRecord(*activePds, *checker_->linter, nsid, rkey)
                         : RecordLint{RecordLint::Verdict::NoLexicon, {}};
  marks.verdict = VerdictText(lint, nsid);
  if (lint.verdict == RecordLint::Verdict::Valid) {
    marks.verdictStyle = noColor_ ? style : style.Foreground(Color::Palette(2));
  } else if (lint.verdict == RecordLint::Verdict::Invalid) {
    marks.verdictStyle = noColor_ ? style.Bold(true) : style.Foreground(Color::Palette(1)).Bold(true);
  }
  problems_ = std::move(lint.problems);
  const std::vector<int64_t> lines = ProblemLines(*doc, problems_);
  marks.lines = lines;
  std::sort(marks.lines.begin(), marks.lines.end());
  marks.lines.erase(std::unique(marks.lines.begin(), marks.lines.end()), marks.lines.end());
  marks.mark = U'!';
  marks.markStyle = noColor_ ? style.Bold(true) : style.Foreground(Color::Palette(1)).Bold(true);
  // The cursor row's note: its problems, else the lexicon's description of its field. The
  // note holds the checker, whose catalog owns the type, for as long as the pane keeps it.
  const CellStyle problemStyle = marks.markStyle;
  const CellStyle descriptionStyle = style;
  marks.note = [doc, checker = checker_, type, lines, problems = problems_, problemStyle, descriptionStyle,
                cache = std::make_shared<std::pair<int64_t, RecordPane::RowNote>>(-1, RecordPane::RowNote{})](
                   int64_t line) {
    (void)checker;
    if (cache->first == line) return cache->second;
    RecordPane::RowNote note;
    const std::string rowPath = doc->Path(line);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != line && !(doc->Closes(line) && lines[i] == doc->Parent(line))) continue;
      if (!note.text.empty()) note.text += "; ";
      const std::string problemPath = problems[i].path.empty() ? "." : problems[i].path;
      note.text += NoteText(problemPath == rowPath ? problems[i].rule : problems[i].Text());
    }
    if (!note.text.empty()) {
      note.style = problemStyle;
    } else if (type) {
      note.text = NoteText(FieldDescription(*doc, line, *type));
      note.style = descriptionStyle;
    }
    *cache = {line, note};
    return note;
  };
  pane->SetMarks(std::move(marks));
}

bool LexiconController::stepProblems() {
  const auto& pane = explorer_->RecordView();
  if (explorer_->CurrentView() != ExplorerController::View::Collection || !stillMarked()) return false;
  const std::string uri = activePds ? "at://" + activePds->AccountDid().String() + "/" + markedPath_ : markedPath_;
  if (problems_.empty()) {
    Log("%s: %s", uri, pane->GetMarks().verdict.empty() ? std::string("no lexicon problems") : pane->GetMarks().verdict);
    return true;
  }
  if (!problemsListed_) {
    problemsListed_ = true;
    Log("%s: %s", uri, pane->GetMarks().verdict);
    for (const auto& p : problems_) Log("  %s", Printable(p.Text()));
  }
  const int64_t next = pane->NextMarkedLine(pane->Cursor());
  if (next >= 0) pane->SetCursor(next);
  return true;
}

bool LexiconController::cliLexicon(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1].empty()) {
    Log("No NSID given.");
    Log("Usage: 'lexicon <nsid>'");
    return true;
  }
  auto nsid = atproto::ParseNSID(words[1]);
  if (!nsid) {
    Log("invalid NSID %s: %s", Printable(words[1]), nsid.error().message);
    return true;
  }
  const std::string name = nsid->String();
  for (const std::string& folder : FoldersOf(a->Config())) {
    atproto::LexiconFolder source(folder);
    auto text = source.Fetch(name);
    if (!text) {
      Log("%s", text.error().message);
      return true;
    }
    if (!*text) continue;
    if (auto doc = atproto::ParseLexiconDocument(**text); !doc) {
      Log("%s/%s.json: %s", folder, name, doc.error().message);
    }
    showSchema(name, **text, folder);
    host_.HideCommandLine();
    return true;
  }
  // A document resolved over the network, as the last check cached it (the loop asks no server).
  if (auto settings = ReadSettings(a->Config()); settings && settings->lexiconResolution &&
                                                 !settings->dataDir.empty()) {
    if (auto cached = LexiconCache(settings->dataDir).Read(name)) {
      showSchema(name, cached->text, cached->uri);
      host_.HideCommandLine();
      return true;
    }
  }
  Log("no lexicon for %s", name);
  return true;
}

void LexiconController::openReference(int64_t line) {
  const auto& doc = pane_->Document();
  if (!doc) return;
  // A reference names another document: "lex:a.b.c#def", "a.b.c"; "#def" stays in this one.
  std::string text = doc->StringValue(line);
  if (text.starts_with("lex:")) text.erase(0, 4);
  text = text.substr(0, text.find('#'));
  if (text.empty() || text == schemaNsid_ || !atproto::ParseNSID(text)) return;
  (void)cliLexicon({"lexicon", text});
}

void LexiconController::showSchema(const std::string& nsid, const std::string& text,
                                   const std::string& from) {
  auto doc = JsonDocument::Layout(text);
  if (!doc) {
    Log("%s: %s", nsid, doc.error().message);
    return;
  }
  host_.ViewChanging();  // before the pane shows another document
  schemaNsid_ = nsid;
  schemaText_ = text;
  schemaFrom_ = from;
  pane_->SetDocument("lexicon", {"lexicon " + nsid, "from " + Printable(from)},
                     std::make_shared<JsonDocument>(std::move(*doc)));
  (void)host_.PutAboveCommandLine(view_);
  host_.Body()->ActivateWidget(view_);
  pane_->SetActive(true);
}

void LexiconController::leave() {
  if (host_.GoBack()) return;
  // Nothing behind: the listing, as the screen starts.
  (void)host_.PutAboveCommandLine(host_.Columns());
  host_.Body()->ActivateWidget(host_.Columns());
}

std::optional<ViewPlace> LexiconController::capturePlace() const {
  if (!Shown()) return std::nullopt;
  ViewPlace place;
  place.kind = ViewPlace::Kind::Lexicon;
  place.heading = schemaNsid_;
  place.lines = {schemaText_, schemaFrom_};
  place.recordTop = pane_->Top();
  place.recordLeft = pane_->Left();
  place.recordCursor = pane_->Cursor();
  return place;
}

bool LexiconController::restorePlace(const ViewPlace& place) {
  if (place.kind != ViewPlace::Kind::Lexicon) return false;
  if (place.lines.size() != 2) return true;
  showSchema(place.heading, place.lines[0], place.lines[1]);
  pane_->SetCursor(place.recordCursor);
  (void)pane_->ScrollTo(place.recordTop);
  (void)pane_->ScrollSideways(place.recordLeft - pane_->Left());
  return true;
}

}  // namespace kelpo

// The `lint` sub-command: every record of a repository checked against its lexicon, on the
// thread pool; one line per problem, a summary, and an exit status for scripts.
#include "cmd/lint.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "atproto/encoding/cid.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/identity/syntax.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "cmd/dump_load.h"
#include "cmd/dump_target.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "core/utf8.h"
#include "data/network_clients.h"
#include "data/network_lexicon_source.h"
#include "data/record_lint.h"
#include "data/settings.h"

namespace kelpo::cmd {

namespace {

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  every record with a known lexicon is valid (with --strict: and every record has one)\n"
    "  1  anything else: a record with problems, with --strict a record without a lexicon, a\n"
    "     usage error, an identifier that does not resolve, a failed download, a file that is\n"
    "     missing or not a valid repository, output that could not be written";

struct LintOptions {
  bool json = false;
  bool strict = false;
  std::string target;
};

// Each selected record adds to records and to exactly one of valid, invalid and withoutLexicon, so
// those three sum to records. A record with three problems adds 1 to invalid and 3 to problems.
struct Tally {
  size_t records = 0, valid = 0, invalid = 0, withoutLexicon = 0, problems = 0;
  std::map<std::string, size_t> withoutLexiconBy;  // collection -> records
};

// "app.bsky.feed.post/3k" gives "app.bsky.feed.post"; a key without a slash is returned whole. The
// result is a view into the key and lives no longer than it.
std::string_view CollectionOf(std::string_view key) { return key.substr(0, key.find('/')); }

// The distinct collections of the selected records, in key order.
std::vector<std::string> Collections(const atproto::Repository& repo,
                                     const DumpSelection& selection) {
  std::vector<std::string> out;
  for (size_t i = 0; i < repo.RecordCount(); ++i) {
    const std::string_view c = CollectionOf(repo.KeyAt(i));
    // Keys that share the text up to the slash lie next to each other in key order, so comparing
    // with the last collection added is enough to skip repeats.
    if ((out.empty() || out.back() != c) && selection.HasCollection(c)) out.emplace_back(c);
  }
  return out;
}

// Runs on several pool threads at once, hence the const arguments. A bad path, a bad link or a
// missing block becomes an Invalid verdict with one problem and an empty problem path, so one
// broken record is counted and the rest are still checked.
RecordLint LintAt(const atproto::Repository& repo, const RecordLinter& linter, size_t i) {
  const std::string_view key = repo.KeyAt(i);
  const size_t slash = key.find('/');
  // A mapped file's keys are not checked yet: a key that is no "<nsid>/<record key>" is a
  // problem of its record.
  if (auto path = atproto::ParseRepoPath(key); !path) {
    return {RecordLint::Verdict::Invalid, {{"", "invalid repository path: " + path.error().message}}};
  }
  auto cid = atproto::Cid::FromBytes(repo.CidBytesAt(i));
  if (!cid) return {RecordLint::Verdict::Invalid, {{"", "invalid record link: " + cid.error().message}}};
  auto block = repo.GetBlock(*cid);
  if (!block) {
    return {RecordLint::Verdict::Invalid, {{"", "record block not found: " + cid->String()}}};
  }
  // The slash position is used only here, after the path check has accepted the key. In
  // "app.bsky.feed.post/3k" it is 18, so the collection is the first 18 characters and the record
  // key starts at 19.
  return linter.Check(key.substr(0, slash), key.substr(slash + 1), *block);
}

// Returns 0 or 1 when the check ran to its end, and an error when it could not start: a bad
// target, a repository that does not load or a named record that is not there.
Result<int> Run(const LintOptions& options, const Settings& settings, BufferedWriter& out) {
  auto target = ParseDumpTarget(options.target);
  if (!target) return std::unexpected(target.error());
  DumpSelection selection;
  if (target->collection) selection.collections = {target->collection->String()};
  if (target->rkey) selection.rkey = target->rkey->String();
  // Opened only to fail early: a path that cannot be used is reported before any pool thread is
  // started. The opened file is not kept.
  if (target->kind == DumpTarget::Kind::File) {
    if (auto file = OpenRegularFile(target->text); !file) return std::unexpected(file.error());
  }

  // Declared before the repository that is loaded with a pointer to it, so it is destroyed after
  // it.
  ThreadPool pool;
  UnpackOptions unpack;
  unpack.pool = &pool;
  auto loaded = LoadDumpRepository(*target, settings, unpack);
  if (!loaded) return std::unexpected(loaded.error());
  const atproto::Repository& repo = **loaded;
  // A missing record is an error here; otherwise the run would end with a summary of zero records
  // and status 0. Taking front() relies on a target with a record key also naming a collection.
  if (selection.rkey) {
    const std::string path = selection.collections.front() + "/" + *selection.rkey;
    if (!repo.GetRecordCid(path)) return Fail("record not found: at://" + repo.Did() + "/" + path);
  }

  atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(settings));
  RecordLinter linter(catalog);
  // Done once on this thread with each selected collection, before the pool threads share the
  // linter.
  linter.Prepare(Collections(repo, selection));

  Tally tally;
  nlohmann::json problems = nlohmann::json::array();
  std::string line;
  // With 40000 records the batches start at 0, 16384 and 32768, and the last holds 7232. A full
  // batch divides into 64 chunks of 256. Results are kept for one batch at a time, in slots that
  // the next batch reuses.
  constexpr size_t kBatch = 16384;
  constexpr size_t kChunk = 256;
  std::vector<RecordLint> lints(kBatch);
  const size_t n = repo.RecordCount();
  for (size_t start = 0; start < n && !out.Failed(); start += kBatch) {
    const size_t count = std::min(kBatch, n - start);
    // Each index writes only its own slot, so no lock is needed. Tallying and printing wait for
    // the loop below, which runs on one thread and keeps the output in key order however the
    // chunks were scheduled.
    pool.ParallelFor(count, kChunk, [&](size_t b, size_t e) {
      for (size_t k = b; k < e; ++k) {
        const size_t i = start + k;
        // The verdict for an unselected record is a filler that replaces whatever the slot held;
        // the loop below skips the record by the same HasPath test, so it is not counted.
        lints[k] = selection.HasPath(repo.KeyAt(i)) ? LintAt(repo, linter, i)
                                                    : RecordLint{RecordLint::Verdict::NoLexicon, {}};
      }
    });
    for (size_t k = 0; k < count; ++k) {
      const std::string_view key = repo.KeyAt(start + k);
      if (!selection.HasPath(key)) continue;
      ++tally.records;
      RecordLint& lint = lints[k];
      // The continue statements move on to the next record; only an Invalid verdict breaks out of
      // the switch and reaches the printing below.
      switch (lint.verdict) {
        case RecordLint::Verdict::Valid:
          ++tally.valid;
          continue;
        case RecordLint::Verdict::NoLexicon:
          ++tally.withoutLexicon;
          ++tally.withoutLexiconBy[std::string(CollectionOf(key))];
          continue;
        case RecordLint::Verdict::Invalid:
          ++tally.invalid;
          break;
      }
      // A valid key is printable ASCII already; any other is shown with its bytes escaped.
      const std::string uri = "at://" + repo.Did() + "/" + HexEscaped(key);
      for (const auto& p : lint.problems) {
        ++tally.problems;
        if (options.json) {
          // Collected rather than written, because the JSON form is a single document whose counts
          // are known only after the last batch.
          problems.push_back({{"uri", uri}, {"path", p.path}, {"rule", p.rule}});
        } else {
          line = uri;
          line += ' ';
          line += ControlsReplaced(p.Text());  // a decoding error may quote the record's bytes
          line += '\n';
          out.Write(line);
        }
      }
      // Frees the problem texts now instead of holding them until the slot is used again.
      lint = {};
    }
    // Called between batches, when no view of a key from this batch is in use any more: the tally
    // and the problems hold copies.
    repo.ReleasePages();
  }

  // With nine valid records and one without a lexicon this is true, but false under --strict. A
  // selection with no records passes.
  const bool ok = tally.invalid == 0 && !(options.strict && tally.withoutLexicon > 0);
  const auto errors = linter.LexiconErrors();
  if (options.json) {
    nlohmann::json doc = {{"did", repo.Did()},
                          {"records", tally.records},
                          {"valid", tally.valid},
                          {"invalid", tally.invalid},
                          {"withoutLexicon", tally.withoutLexicon},
                          {"problemCount", tally.problems},
                          {"strict", options.strict},
                          {"ok", ok},
                          {"problems", std::move(problems)},
                          {"collectionsWithoutLexicon", tally.withoutLexiconBy},
                          {"lexiconErrors", errors}};
    // Texts quoted from a broken record or document may not be UTF-8: replaced, not thrown.
    out.Write(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    out.Put('\n');
    return ok ? 0 : 1;
  }
  using atproto::WithThousands;
  auto count = [](size_t v) { return WithThousands(uint64_t(v)); };
  // For instance "3 records: 2 valid, 1 invalid (1 problem), 0 without a lexicon".
  line = count(tally.records) + (tally.records == 1 ? " record: " : " records: ") +
         count(tally.valid) + " valid, " + count(tally.invalid) + " invalid (" +
         count(tally.problems) + (tally.problems == 1 ? " problem), " : " problems), ") +
         count(tally.withoutLexicon) + " without a lexicon" +
         (options.strict && tally.withoutLexicon > 0 ? " (refused by --strict)" : "") + "\n";
  out.Write(line);
  for (const auto& [collection, records] : tally.withoutLexiconBy) {
    line = "  no lexicon for " + collection + ": " + count(records) +
           (records == 1 ? " record" : " records");
    // Adds the reason the linter recorded for the collection, if it has one; without an entry the
    // line gives just the count.
    if (auto e = errors.find(collection); e != errors.end()) {
      line += " (" + ControlsReplaced(e->second) + ")";
    }
    line += '\n';
    out.Write(line);
  }
  return ok ? 0 : 1;
}

}  // namespace

void RegisterLint(CLI::App& root, Commands& commands) {
  CLI::App* lint = root.add_subcommand(
      "lint", "Check every record of a repository against its lexicon: a handle, a DID, an "
              "at:// URI, a bsky.app address or the path of a CAR file");
  auto options = std::make_shared<LintOptions>();
  lint->add_flag("--json", options->json, "One JSON document: counts and every problem");
  lint->add_flag("--strict", options->strict, "Records without a known lexicon fail too");
  lint->add_option("target", options->target,
                   "Handle, DID, at://<handle or DID>/<collection>[/<rkey>], "
                   "https://bsky.app/profile/<handle or DID>[/post/<rkey>], or path of a .car "
                   "file")
      ->required();
  lint->footer(kExitStatus);

  // Run finishes before ExitStatusAfterOutput begins, so the flush there covers everything it
  // wrote, and a failed flush turns a status of 0 into 1.
  commands.Add(lint, std::cerr, [options](ConfigStore&, const Settings& settings) {
    BufferedWriter out(STDOUT_FILENO);
    return ExitStatusAfterOutput(Run(*options, settings, out), out, std::cerr);
  });
}

}  // namespace kelpo::cmd

// The `dump` sub-command: one repository, fetched or read from a file, printed as JSON.
#include "cmd/dump.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>

#include "atproto/repo/repo.h"
#include "cmd/did_you_mean.h"
#include "cmd/dump_load.h"
#include "cmd/dump_target.h"
#include "cmd/dump_writer.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "core/utf8.h"
#include "data/models/pds_fetch.h"
#include "data/network_clients.h"
#include "data/network_lexicon_source.h"
#include "data/record_lint.h"

namespace kelpo::cmd {

namespace {

// Prints one repository to standard output, as a single JSON document or as one line per record.
// Once CLI11 has filled DumpOptions, Run reads the target, works out the selection, loads the
// repository, makes sure a named record exists, warns of absent collections and hands over to
// WriteJsonLines or WriteDocument. Those checks come before the first byte of output, so a bad
// target leaves it empty. Errors travel up as a Result to the action, which turns them and the
// writer's own state into the exit status.
constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  the repository was printed\n"
    "  1  anything else: a usage error, an identifier that does not resolve, a failed\n"
    "     download, a file that is missing, not a regular file or not a valid repository,\n"
    "     a record that is not there, output that could not be written";

// Shared between the parser and the action: CLI11 writes into these fields after RegisterDump has
// returned, and the action reads them later.
struct DumpOptions {
  bool records = false;
  bool jsonl = false;
  bool pretty = false;
  bool validate = false;
  std::vector<std::string> collections;
  std::string target;
};

// Checks a --collection value while the command line is parsed.
std::string CheckNsid(const std::string& text) {
  auto nsid = atproto::ParseNSID(text);
  // To CLI11 an empty string means the value is accepted; any other text is the error to show.
  return nsid ? std::string() : nsid.error().message;
}

Result<DumpSelection> Selection(const DumpOptions& options, const DumpTarget& target) {
  DumpSelection selection;
  selection.collections = options.collections;
  if (target.collection) {
    if (!options.collections.empty()) {
      return Fail("--collection cannot be combined with an at:// URI that names a collection");
    }
    selection.collections = {target.collection->String()};
  }
  if (target.rkey) selection.rkey = target.rkey->String();
  return selection;
}

// Makes a missing record an error instead of an output with nothing in it. Taking front() relies
// on Selection having put the address's collection there whenever rkey is set.
Result<void> CheckRecordExists(const atproto::Repository& repo, const DumpSelection& selection) {
  if (!selection.rkey) return Ok();
  const std::string path = selection.collections.front() + "/" + *selection.rkey;
  if (!repo.GetRecordCid(path)) return Fail("record not found: at://" + repo.Did() + "/" + path);
  return Ok();
}

// The collections of `repo`, in key order: one jump over each collection's records.
std::vector<std::string> CollectionNames(const atproto::Repository& repo) {
  std::vector<std::string> names;
  size_t i = 0;
  // With the keys a/1, a/2, b/1 the first round adds "a" and searches for "a0": the search ends at
  // index 2, the next round adds "b", and then i is 3 and the loop ends.
  while (i < repo.RecordCount()) {
    const std::string_view key = repo.KeyAt(i);
    const std::string collection(key.substr(0, key.find('/')));
    names.push_back(collection);
    // The first key past "<collection>/": '0' is the byte after '/'.
    const std::string next = collection + "0";
    // A binary search that needs the keys in byte order: keys before low are below `next`, keys
    // from high on are not. Starting at i + 1 makes every round move forward.
    size_t low = i + 1, high = repo.RecordCount();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if (repo.KeyAt(middle) < next) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    i = low;
  }
  return names;
}

// Says on standard error which collections asked for the repository does not hold (the
// output is then what it holds of the others, maybe nothing), with the closest names.
void NoteMissingCollections(const atproto::Repository& repo, const DumpSelection& selection) {
  // Nothing can be missing from a request for everything, and a named record was already looked up
  // by CheckRecordExists.
  if (selection.All() || selection.rkey) return;
  const std::vector<std::string> names = CollectionNames(repo);
  for (const std::string& nsid : selection.collections) {
    if (std::find(names.begin(), names.end(), nsid) != names.end()) continue;
    std::cerr << ControlsReplaced("Warning: the repository of " + repo.Did() +
                                  " has no collection " + nsid)
              << '\n';
    if (auto line = DidYouMeanLine(nsid, names); !line.empty()) std::cerr << line << '\n';
  }
  std::cerr.flush();
}

Result<void> Run(const DumpOptions& options, const Settings& settings, BufferedWriter& out) {
  auto target = ParseDumpTarget(options.target);
  if (!target) return std::unexpected(target.error());
  auto selection = Selection(options, *target);
  if (!selection) return std::unexpected(selection.error());
  // A missing path or one that is no regular file is said so, never taken for a handle.
  if (target->kind == DumpTarget::Kind::File) {
    // Opened only to learn the error: the file is dropped at the end of the statement, and the
    // loading below is given the path.
    if (auto file = OpenRegularFile(target->text); !file) return std::unexpected(file.error());
  }

  // Declared before everything that is handed its address, so it is destroyed after them.
  ThreadPool pool;
  UnpackOptions unpack;
  unpack.pool = &pool;

  if (options.jsonl) {
    // Records of a file are decoded during the walk here, so a fault in one may be told after
    // earlier lines were printed.
    auto repo = LoadDumpRepository(*target, settings, unpack);
    if (!repo) return std::unexpected(repo.error());
    if (auto found = CheckRecordExists(**repo, *selection); !found) return found;
    NoteMissingCollections(**repo, *selection);
    if (!options.validate) return WriteJsonLines(**repo, *selection, CheckedRecordWalk(unpack), out);
    // The network clients are made only for --validate, and the catalog is declared before the
    // linter built from it, so it goes last.
    atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(settings));
    RecordLinter linter(catalog);
    return WriteJsonLines(**repo, *selection, CheckedRecordWalk(unpack), out, &linter);
  }

  auto pds = LoadDumpTarget(*target, settings, unpack);
  if (!pds) return std::unexpected(pds.error());
  if (auto found = CheckRecordExists((*pds)->Repository(), *selection); !found) return found;
  NoteMissingCollections((*pds)->Repository(), *selection);
  JsonSink sink(out, options.pretty);
  return WriteDocument(**pds, *selection, options.records, &pool, sink);
}

}  // namespace

void RegisterDump(CLI::App& root, Commands& commands) {
  CLI::App* dump = root.add_subcommand(
      "dump",
      "Print a repository as JSON: a handle, a DID, an at:// URI, a bsky.app address or the "
      "path of a CAR file");
  auto options = std::make_shared<DumpOptions>();
  dump->add_flag("--records", options->records, "Also print every record by repository path");
  // One value per use of the option, so in "--collection a b" the b is left to be the target;
  // TakeAll gathers the values of repeated uses.
  dump->add_option("--collection", options->collections,
                   "Only this collection (an NSID); may be given more than once")
      ->type_name("NSID")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator(CheckNsid, ""));
  auto* jsonl = dump->add_flag(
      "--jsonl", options->jsonl,
      "One JSON object per record and line (uri, cid, collection, rkey, value), streamed");
  auto* pretty = dump->add_flag("--pretty", options->pretty, "Indented output");
  jsonl->excludes(pretty);
  dump->add_flag("--validate", options->validate,
                 "With --jsonl: check each record against its lexicon and add valid (true, "
                 "false, or null without a lexicon) and problems to its line")
      ->needs(jsonl);
  dump->add_option("target", options->target,
                   "Handle, DID, at://<handle or DID>/<collection>[/<rkey>], "
                   "https://bsky.app/profile/<handle or DID>[/post/<rkey>], or path of a .car "
                   "file")
      ->required();
  dump->footer(kExitStatus);

  commands.Add(dump, std::cerr, [options](ConfigStore&, const Settings& settings) {
    // The writer outlives Run because a failed output is not always in Run's result: the writing
    // functions may return Ok after one, and ExitStatusAfterOutput learns of it from the writer.
    BufferedWriter out(STDOUT_FILENO);
    Result<void> ran = Run(*options, settings, out);
    return ExitStatusAfterOutput(ran ? Result<int>(0) : Result<int>(std::unexpected(ran.error())),
                                 out, std::cerr);
  });
}

}  // namespace kelpo::cmd

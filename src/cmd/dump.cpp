// The `dump` sub-command: one repository, fetched or read from a file, printed as JSON.
#include "cmd/dump.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "atproto/repo/repo.h"
#include "cmd/dump_load.h"
#include "cmd/dump_target.h"
#include "cmd/dump_writer.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "data/models/pds_fetch.h"
#include "data/network_clients.h"
#include "data/network_lexicon_source.h"
#include "data/record_lint.h"

namespace kelpo::cmd {

namespace {

constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  the repository was printed\n"
    "  1  anything else: a usage error, an identifier that does not resolve, a failed\n"
    "     download, a file that is missing, not a regular file or not a valid repository,\n"
    "     a record that is not there, output that could not be written";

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

Result<void> CheckRecordExists(const atproto::Repository& repo, const DumpSelection& selection) {
  if (!selection.rkey) return Ok();
  const std::string path = selection.collections.front() + "/" + *selection.rkey;
  if (!repo.GetRecordCid(path)) return Fail("record not found: at://" + repo.Did() + "/" + path);
  return Ok();
}

Result<void> Run(const DumpOptions& options, const Settings& settings, BufferedWriter& out) {
  auto target = ParseDumpTarget(options.target);
  if (!target) return std::unexpected(target.error());
  auto selection = Selection(options, *target);
  if (!selection) return std::unexpected(selection.error());
  // A missing path or one that is no regular file is said so, never taken for a handle.
  if (target->kind == DumpTarget::Kind::File) {
    if (auto file = OpenRegularFile(target->text); !file) return std::unexpected(file.error());
  }

  ThreadPool pool;
  UnpackOptions unpack;
  unpack.pool = &pool;

  if (options.jsonl) {
    auto repo = LoadDumpRepository(*target, settings, unpack);
    if (!repo) return std::unexpected(repo.error());
    if (auto found = CheckRecordExists(**repo, *selection); !found) return found;
    if (!options.validate) return WriteJsonLines(**repo, *selection, CheckedRecordWalk(unpack), out);
    atproto::LexiconCatalog catalog = LexiconCatalogFor(NetworkClients(settings));
    RecordLinter linter(catalog);
    return WriteJsonLines(**repo, *selection, CheckedRecordWalk(unpack), out, &linter);
  }

  auto pds = LoadDumpTarget(*target, settings, unpack);
  if (!pds) return std::unexpected(pds.error());
  if (auto found = CheckRecordExists((*pds)->Repository(), *selection); !found) return found;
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
    BufferedWriter out(STDOUT_FILENO);
    Result<void> ran = Run(*options, settings, out);
    return ExitStatusAfterOutput(ran ? Result<int>(0) : Result<int>(std::unexpected(ran.error())),
                                 out, std::cerr);
  });
}

}  // namespace kelpo::cmd

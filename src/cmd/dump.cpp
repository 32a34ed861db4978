// The `dump` sub-command: one repository, fetched or read from a file, printed as JSON.
#include "cmd/dump.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "atproto/repo.h"
#include "cmd/dump_target.h"
#include "cmd/dump_writer.h"
#include "core/buffered_writer.h"
#include "core/file.h"
#include "core/thread_pool.h"
#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"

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

Result<std::shared_ptr<Pds>> Load(const DumpTarget& target, ConfigStore& config,
                                  ThreadPool& pool) {
  PdsFetchResult got;
  if (target.kind == DumpTarget::Kind::File) {
    // A missing path or one that is no regular file is said so, never taken for a handle.
    if (auto file = OpenRegularFile(target.text); !file) return std::unexpected(file.error());
    UnpackOptions unpack;
    unpack.pool = &pool;
    got = LoadPdsFromCar(target.text, unpack);
  } else {
    got = NewPdsFromDid(target.text, config);
  }
  if (!got.status) return std::unexpected(got.status.error());
  return got.pds;
}

Result<void> Run(const DumpOptions& options, ConfigStore& config, BufferedWriter& out) {
  auto target = ParseDumpTarget(options.target);
  if (!target) return std::unexpected(target.error());
  auto selection = Selection(options, *target);
  if (!selection) return std::unexpected(selection.error());

  ThreadPool pool;
  auto pds = Load(*target, config, pool);
  if (!pds) return std::unexpected(pds.error());
  // The snapshot's own repository: the file is loaded once.
  const atproto::Repository* repo = &(*pds)->Repository();

  if (selection->rkey) {
    const std::string path = selection->collections.front() + "/" + *selection->rkey;
    if (!repo->GetRecordCid(path)) {
      return Fail("record not found: at://" + repo->Did() + "/" + path);
    }
  }

  if (options.jsonl) return WriteJsonLines(*repo, *selection, out);
  JsonSink sink(out, options.pretty);
  return WriteDocument(**pds, *repo, *selection, options.records, sink);
}

}  // namespace

void RegisterDump(CLI::App& root, Commands& commands) {
  CLI::App* dump = root.add_subcommand(
      "dump", "Print a repository as JSON: a handle, a DID, an at:// URI or the path of a CAR file");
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
  dump->add_option("target", options->target,
                   "Handle, DID, at://<handle or DID>/<collection>[/<rkey>], or path of a .car file")
      ->required();
  dump->footer(kExitStatus);

  commands.Add(dump, std::cerr, [options](ConfigStore& config) {
    BufferedWriter out(STDOUT_FILENO);
    Result<void> ran = Run(*options, config, out);
    Result<void> flushed = out.Flush();
    if (!ran) {
      std::cerr << "Error: " << ran.error().message << std::endl;
      return 1;
    }
    if (!flushed) {
      std::cerr << "Error: " << flushed.error().message << std::endl;
      return 1;
    }
    return 0;
  });
}

}  // namespace kelpo::cmd

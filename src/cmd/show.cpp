// `kelpo show <address>`: the account fetched and checked as `dump` fetches it, then the
// one record's value printed, indented on a terminal and on one line elsewhere.
#include "cmd/show.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "atproto/identity/syntax.h"
#include "cmd/dump_load.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/json_controls.h"
#include "core/json_indenter.h"
#include "core/thread_pool.h"

namespace kelpo::cmd {

namespace {

// Resolves an address to an account, loads that whole repository and picks one record out of it by
// its collection/rkey path. RegisterShow stores the action; when it runs, Run calls
// ParseRecordAddress first, so a malformed address fails before anything is loaded. Errors come
// back as Result values, and the action turns them, together with the state of the output, into
// the exit status.
constexpr const char* kExitStatus =
    "Exit status:\n"
    "  0  the record was printed\n"
    "  1  anything else: a usage error, an address that names no record, an account that\n"
    "     does not resolve, a failed download, a record that is not there, output that\n"
    "     could not be written";

constexpr const char* kRecordForms =
    "at://<handle or DID>/<collection>/<rkey> or https://bsky.app/profile/<handle or "
    "DID>/post/<rkey>";

Result<void> Run(const std::string& text, const Settings& settings, BufferedWriter& out,
                 bool indent) {
  auto address = ParseRecordAddress(text);
  if (!address) return std::unexpected(address.error());
  DumpTarget target;
  target.kind = DumpTarget::Kind::Account;
  target.text = address->authority.String();

  // Declared before the options and the snapshot, so it outlives both: the options hold only its
  // raw address.
  ThreadPool pool;
  UnpackOptions unpack;
  unpack.pool = &pool;
  auto pds = LoadDumpTarget(target, settings, unpack);
  if (!pds) return std::unexpected(pds.error());
  const std::string path = address->collection->String() + "/" + address->rkey->String();
  // Asked first so that an absent record gets its own message, apart from one whose JSON cannot be
  // made.
  if (!(*pds)->RecordCid(path)) {
    return Fail("record not found: at://" + (*pds)->Repository().Did() + "/" + path);
  }
  auto json = (*pds)->RecordJson(path);
  if (!json) return Wrap("record at://" + (*pds)->Repository().Did() + "/" + path, json.error());
  if (indent) {
    // A terminal is shown no control character the record's strings hold.
    JsonIndenter(out).Write(TerminalSafeJson(*json));
  } else {
    out.Write(*json);
  }
  out.Put('\n');
  return Ok();
}

}  // namespace

Result<atproto::AtUri> ParseRecordAddress(std::string_view text) {
  if (!atproto::IsAddress(text)) {
    return Fail("not the address of a record: " + std::string(text) + " (give " +
                kRecordForms + ")");
  }
  auto uri = atproto::ParseAddress(text);
  if (!uri) return std::unexpected(uri.error());
  if (!uri->rkey) {
    const std::string names = uri->collection ? "a collection" : "an account";
    return Fail(std::string(text) + " names " + names + ", not one record (give " +
                kRecordForms + ")");
  }
  return uri;
}

void RegisterShow(CLI::App& root, Commands& commands) {
  CLI::App* show = root.add_subcommand(
      "show",
      "Print one record's value as JSON: its at:// URI or bsky.app address (indented on a "
      "terminal, one line otherwise)");
  // Parsing fills this string after RegisterShow has returned; the captured copy of the pointer
  // keeps it alive for the action.
  auto address = std::make_shared<std::string>();
  show->add_option("address", *address,
                   "at://<handle or DID>/<collection>/<rkey>, or "
                   "https://bsky.app/profile/<handle or DID>/post/<rkey> (lists, feed, "
                   "starter-pack too)")
      ->required();
  show->footer(kExitStatus);

  commands.Add(show, std::cerr, [address](ConfigStore&, const Settings& settings) {
    BufferedWriter out(STDOUT_FILENO);
    Result<void> ran = Run(*address, settings, out, ::isatty(STDOUT_FILENO) == 1);
    return ExitStatusAfterOutput(ran ? Result<int>(0) : Result<int>(std::unexpected(ran.error())),
                                 out, std::cerr);
  });
}

}  // namespace kelpo::cmd

// The `diff` sub-command: both files read and compared, the result printed as JSON.
#include "cmd/diff.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>

#include "cmd/diff_stat.h"
#include "cmd/error_line.h"
#include "core/buffered_writer.h"
#include "core/json_indenter.h"
#include "core/mapped_file.h"
#include "core/time_text.h"
#include "data/models/repo_snapshot.h"

namespace kelpo::cmd {

namespace {

// Maps two repository files, compares them and prints the result as one JSON document, as one line
// per change or as a text summary. The action in RegisterDiff maps both files, compares them,
// checks the listed records and then the accounts; nothing reaches standard output until all of
// that has passed. WriteDiffJson builds the document from WriteRevision and WriteChangeJson, and
// --jsonl calls WriteChangeJson directly. These writers take a plain std::ostream, so --pretty
// reuses them unchanged by putting IndentingStreamBuf under the stream.
std::string Quoted(std::string_view text) { return nlohmann::json(text).dump(); }

// A stream's output re-indented on its way to a writer.
class IndentingStreamBuf final : public std::streambuf {
 public:
  explicit IndentingStreamBuf(BufferedWriter& out) : indenter_(out) {}

 protected:
  // No put area is set up, so a single character put into the stream arrives here and goes on as a
  // view of one byte. An eof carries no byte; not_eof answers it with a value that does not read
  // as a failure.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    indenter_.Write(std::string_view(&byte, 1));
    return c;
  }
  // The count returned is n whatever became of the bytes, so the stream does not turn bad here. A
  // failed output is left to ExitStatusAfterOutput, which is given the writer itself.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    indenter_.Write(std::string_view(s, static_cast<size_t>(n)));
    return n;
  }

 private:
  JsonIndenter indenter_;
};

void WriteRecord(const atproto::RepoDiff& diff, const std::optional<atproto::Cid>& cid,
                 const char* name, std::ostream& out) {
  // The name goes between the quotes unescaped, so it must be a plain word. With "old" and a
  // record that cannot be shown, the text becomes ,"old":null,"oldError":"...".
  out << ",\"" << name << "\":";
  if (!cid) {
    out << "null";
    return;
  }
  auto json = diff.RecordJson(*cid);
  if (json) {
    out << *json;
  } else {
    out << "null,\"" << name << "Error\":" << Quoted(json.error().message);
  }
}

// Every record the comparison lists, both versions, passes the checks `dump` makes of each
// record (its key a repository path, its block in the file, its data sound), and a fault is
// worded as `dump` words it, after the side's name. Records both files hold unchanged are not
// read: they are the same bytes on both sides.
Result<void> CheckListedRecords(const atproto::RepoDiff& diff) {
  // Only the walk's describe is used, for its wording; the loop below does the walking.
  const atproto::RecordWalk walk = CheckedRecordWalk();
  for (const atproto::RecordChange& change : diff.changes) {
    // The old side comes first, so when both versions of a record are faulty the old one's fault
    // is told.
    for (const bool old : {true, false}) {
      const std::optional<atproto::Cid>& cid = old ? change.oldCid : change.newCid;
      if (!cid) continue;
      const char* side = old ? "old repository" : "new repository";
      if (auto problem = diff.CheckRecord(*cid)) {
        return Wrap(side, walk.describe(change.path, *cid, problem->fault, problem->cause));
      }
      // The walk's wording names a key that is no repository path before any other fault.
      if (!atproto::ParseRepoPath(change.path)) {
        return Wrap(side, walk.describe(change.path, *cid, atproto::RecordFault::kUndecodable, Error()));
      }
    }
  }
  return Ok();
}

void WriteRevision(const atproto::RepoRevision& rev, std::ostream& out) {
  // An empty revision and an absent time become a bare null, which is why Quoted is applied only
  // to real values.
  out << "{\"rev\":" << (rev.rev.empty() ? "null" : Quoted(rev.rev))
      << ",\"time\":" << (rev.time ? Quoted(Rfc3339Utc(*rev.time)) : "null")
      << ",\"commit\":" << Quoted(rev.commit.String()) << ",\"data\":" << Quoted(rev.data.String())
      << '}';
}

}  // namespace

void WriteChangeJson(const atproto::RepoDiff& diff, const atproto::RecordChange& change,
                     std::ostream& out) {
  out << "{\"change\":\"" << atproto::ChangeKindName(change.kind) << "\",\"path\":"
      << Quoted(change.path) << ",\"collection\":" << Quoted(change.Collection())
      << ",\"rkey\":" << Quoted(change.Rkey());
  // Both CIDs are always written, null for a version that does not exist, so a reader can tell "no
  // such version" from "version that cannot be shown": the latter has a CID and an error member.
  out << ",\"oldCid\":" << (change.oldCid ? Quoted(change.oldCid->String()) : "null");
  out << ",\"newCid\":" << (change.newCid ? Quoted(change.newCid->String()) : "null");
  WriteRecord(diff, change.oldCid, "old", out);
  WriteRecord(diff, change.newCid, "new", out);
  out << '}';
}

void WriteDiffJson(const atproto::RepoDiff& diff, std::ostream& out) {
  using atproto::ChangeKind;
  // One DID stands for both files: the action has already refused files of different accounts.
  // Another caller has to make sure of that itself.
  out << "{\"did\":" << Quoted(diff.after.did) << ",\"old\":";
  WriteRevision(diff.before, out);
  out << ",\"new\":";
  WriteRevision(diff.after, out);
  out << ",\"summary\":{\"created\":" << diff.Count(ChangeKind::Created)
      << ",\"updated\":" << diff.Count(ChangeKind::Updated)
      << ",\"deleted\":" << diff.Count(ChangeKind::Deleted) << "},\"collections\":[";
  bool first = true;
  for (const auto& c : diff.ByCollection()) {
    if (!first) out << ',';
    first = false;
    out << "{\"nsid\":" << Quoted(c.nsid) << ",\"created\":" << c.created
        << ",\"updated\":" << c.updated << ",\"deleted\":" << c.deleted << '}';
  }
  out << "],\"changes\":[";
  // Set again for the second array; otherwise, after any collection, the changes would begin with
  // a comma.
  first = true;
  for (const auto& change : diff.changes) {
    if (!first) out << ',';
    first = false;
    WriteChangeJson(diff, change, out);
  }
  out << "]}\n";
}

void RegisterDiff(CLI::App& root, Commands& commands) {
  CLI::App* diff = root.add_subcommand(
      "diff", "Print what changed between two repository files of one account, as JSON");
  // The values live on the heap because CLI11 keeps references to them and fills them in after
  // this function has returned. The action's copies of the pointers share the same values.
  auto jsonl = std::make_shared<bool>(false);
  auto stat = std::make_shared<bool>(false);
  auto pretty = std::make_shared<bool>(false);
  auto paths = std::make_shared<std::vector<std::string>>();
  auto* jsonlFlag =
      diff->add_flag("--jsonl", *jsonl, "One change per line instead of one JSON document");
  auto* statFlag = diff->add_flag(
      "--stat", *stat,
      "A summary for people instead of JSON: records created, updated and deleted per "
      "collection, and the total");
  auto* prettyFlag = diff->add_flag("--pretty", *pretty, "Indented JSON");
  // The three exclusions cover every pair of flags, so the order of the branches in the action
  // does not matter.
  statFlag->excludes(jsonlFlag);
  prettyFlag->excludes(jsonlFlag);
  prettyFlag->excludes(statFlag);
  diff->add_option("files", *paths, "The earlier and the later .car file")
      ->required()
      ->expected(2);

  commands.Add(diff, std::cerr, [jsonl, stat, pretty, paths](ConfigStore&, const Settings&) {
    // The option is required and takes exactly two values, so both elements exist when the action
    // runs.
    const std::string& oldPath = (*paths)[0];
    const std::string& newPath = (*paths)[1];
    auto before = MappedFile::Open(oldPath);
    if (!before) {
      PrintError(std::cerr, before.error().message);
      return 1;
    }
    auto after = MappedFile::Open(newPath);
    if (!after) {
      PrintError(std::cerr, after.error().message);
      return 1;
    }
    // DiffCars gets views of the two mappings, which stay in scope until the last record has been
    // written.
    auto compared = atproto::DiffCars(before->Bytes(), after->Bytes());
    if (!compared) {
      PrintError(std::cerr, compared.error().message);
      return 1;
    }
    if (auto records = CheckListedRecords(*compared); !records) {
      PrintError(std::cerr, records.error().message);
      return 1;
    }
    // Comes after the record checks, so files with both faults are reported for the record.
    if (compared->before.did != compared->after.did) {
      std::cerr << "Error: the files hold different accounts: " << compared->before.did << " ("
                << oldPath << ") and " << compared->after.did << " (" << newPath << ")"
                << std::endl;
      return 1;
    }
    if (*stat) {
      WriteDiffStat(*compared, std::cout);
    } else if (*pretty) {
      BufferedWriter out(STDOUT_FILENO);
      IndentingStreamBuf indenting(out);
      std::ostream json(&indenting);
      WriteDiffJson(*compared, json);
      out.Put('\n');
      // Returns here because this output went to the descriptor through its own writer; the state
      // of std::cout below would say nothing about it.
      return ExitStatusAfterOutput(0, out, std::cerr);
    } else if (*jsonl) {
      for (const auto& change : compared->changes) {
        WriteChangeJson(*compared, change, std::cout);
        std::cout << '\n';
      }
    } else {
      WriteDiffJson(*compared, std::cout);
    }
    // Flushed before the test, so that a write failing only now still turns the exit status to 1.
    std::cout.flush();
    return std::cout ? 0 : 1;
  });
}

}  // namespace kelpo::cmd

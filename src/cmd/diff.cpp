// The `diff` sub-command: both files read and compared, the result printed as JSON.
#include "cmd/diff.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cmd/error_line.h"
#include "core/mapped_file.h"
#include "core/time_text.h"

namespace kelpo::cmd {

namespace {

std::string Quoted(std::string_view text) { return nlohmann::json(text).dump(); }

void WriteRecord(const atproto::RepoDiff& diff, const std::optional<atproto::Cid>& cid,
                 const char* name, std::ostream& out) {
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

void WriteRevision(const atproto::RepoRevision& rev, std::ostream& out) {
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
  out << ",\"oldCid\":" << (change.oldCid ? Quoted(change.oldCid->String()) : "null");
  out << ",\"newCid\":" << (change.newCid ? Quoted(change.newCid->String()) : "null");
  WriteRecord(diff, change.oldCid, "old", out);
  WriteRecord(diff, change.newCid, "new", out);
  out << '}';
}

void WriteDiffJson(const atproto::RepoDiff& diff, std::ostream& out) {
  using atproto::ChangeKind;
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
  auto jsonl = std::make_shared<bool>(false);
  auto paths = std::make_shared<std::vector<std::string>>();
  diff->add_flag("--jsonl", *jsonl, "One change per line instead of one JSON document");
  diff->add_option("files", *paths, "The earlier and the later .car file")
      ->required()
      ->expected(2);

  commands.Add(diff, std::cerr, [jsonl, paths](ConfigStore&, const Settings&) {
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
    auto compared = atproto::DiffCars(before->Bytes(), after->Bytes());
    if (!compared) {
      PrintError(std::cerr, compared.error().message);
      return 1;
    }
    if (compared->before.did != compared->after.did) {
      std::cerr << "Error: the files hold different accounts: " << compared->before.did << " ("
                << oldPath << ") and " << compared->after.did << " (" << newPath << ")"
                << std::endl;
      return 1;
    }
    if (*jsonl) {
      for (const auto& change : compared->changes) {
        WriteChangeJson(*compared, change, std::cout);
        std::cout << '\n';
      }
    } else {
      WriteDiffJson(*compared, std::cout);
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
  });
}

}  // namespace kelpo::cmd

// The `dump` sub-command: one repository, fetched or read from a file, printed as JSON.
#include "cmd/dump.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "data/models/pds_fetch.h"
#include "platform/config/config_store.h"

namespace kelpo::cmd {

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Writes the snapshot as one JSON object: did, commit, collections in the unpacked order with
// their record keys, and with `records` every record by repository path.
void Print(const Pds& pds, bool records, std::ostream& out) {
  out << "{\"did\":" << nlohmann::json(pds.Did.String()).dump();
  out << ",\"commit\":" << pds.Commit;
  out << ",\"collections\":[";
  bool first = true;
  for (const auto& nsid : pds.NSIDs) {
    if (!first) out << ',';
    first = false;
    out << "{\"nsid\":" << nlohmann::json(nsid.String()).dump()
        << ",\"rkeys\":" << nlohmann::json(pds.GetRecordIdsFor(nsid)).dump() << '}';
  }
  out << ']';
  if (records) {
    // Record texts are already JSON; they are written as they are, in path order.
    out << ",\"records\":{";
    first = true;
    for (const auto& nsid : pds.NSIDs) {
      for (const auto& rkey : pds.GetRecordIdsFor(nsid)) {
        std::string path = nsid.String() + "/" + rkey;
        auto it = pds.Records.find(path);
        if (it == pds.Records.end()) continue;
        if (!first) out << ',';
        first = false;
        out << nlohmann::json(path).dump() << ':' << it->second;
      }
    }
    out << '}';
  }
  out << "}\n";
}

}  // namespace

void RegisterDump(CLI::App& root, Commands& commands) {
  CLI::App* dump = root.add_subcommand(
      "dump", "Print a repository as JSON: a handle, a DID or the path of a CAR file");
  auto records = std::make_shared<bool>(false);
  auto target = std::make_shared<std::string>();
  dump->add_flag("--records", *records, "Also print every record by repository path");
  dump->add_option("target", *target, "Handle, DID or path of a .car file")->required();

  commands.Add(dump, std::cerr, [records, target](ConfigStore& config) {
    PdsFetchResult got = IsRegularFile(*target) ? LoadPdsFromCar(*target)
                                                : NewPdsFromDid(*target, config);
    if (!got.status) {
      std::cerr << "Error: " << got.status.error().message << std::endl;
      return 1;
    }
    Print(*got.pds, *records, std::cout);
    std::cout.flush();
    return std::cout ? 0 : 1;
  });
}

}  // namespace kelpo::cmd

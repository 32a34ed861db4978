// The `whois` sub-command: who an account is, as lines or as one JSON object. Exit status
// 0 when the account was found, its handle verifies both ways and its PLC chain holds.
#include "cmd/whois.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "atproto/identity/identity_report.h"
#include "cmd/error_line.h"
#include "data/network_clients.h"

namespace kelpo::cmd {

void RegisterWhois(CLI::App& root, Commands& commands) {
  CLI::App* whois = root.add_subcommand(
      "whois", "Show who an account is: DID, handle checks, DID document, PDS, PLC operation log");
  auto json = std::make_shared<bool>(false);
  auto target = std::make_shared<std::string>();
  whois->add_flag("--json", *json, "Print one JSON object");
  whois->add_option("target", *target, "Handle or DID")->required();

  commands.Add(whois, std::cerr, [json, target](ConfigStore&, const Settings& settings) {
    auto id = atproto::ParseAtIdentifier(*target);
    if (!id) {
      PrintError(std::cerr, id.error().message);
      return 1;
    }
    auto directory = NetworkClients(settings).Directory();
    atproto::IdentityReport report = atproto::BuildIdentityReport(directory, *id, {});
    if (*json) {
      std::cout << report.Json().dump() << '\n';
    } else {
      std::vector<std::string> lines = report.Lines();
      // An account not found ends the report with its "Error: ..." line: that one is the
      // command's failure, said on standard error as every sub-command says it.
      if (report.error && !lines.empty() && lines.back().starts_with("Error: ")) lines.pop_back();
      for (const auto& line : lines) std::cout << line << '\n';
    }
    std::cout.flush();
    if (report.error) PrintError(std::cerr, *report.error);
    return std::cout && report.AllHolds() ? 0 : 1;
  });
}

}  // namespace kelpo::cmd

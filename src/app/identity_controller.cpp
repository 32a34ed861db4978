// IdentityController: the whois command, run as a background job.
#include "app/identity_controller.h"

#include "app/app.h"
#include "app/background_jobs.h"
#include "atproto/identity/identity_report.h"
#include "data/network_clients.h"
#include "platform/config/config_store.h"

namespace kelpo {

IdentityController::IdentityController(HomeHost& host, const AccountNewsBook& news)
    : HomeController(host), accountNews_(news) {
  host_.AddCommand("whois", [this](const std::vector<std::string>& words) { return cliWhois(words); });
}

bool IdentityController::cliWhois(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    Log("No id given.");
    Log("Usage: 'whois <handle or did>'");
    return true;
  }
  auto id = atproto::ParseAtIdentifier(words[1]);
  if (!id) {
    Log("%s", id.error().message);
    return true;
  }
  auto clients = NewNetworkClients(a->Config());
  if (!clients) {
    Log("%s", clients.error().message);
    return true;
  }
  Log("Looking up %s ...", words[1]);
  // The lookups run on a worker; their answer comes back to the loop as log lines.
  auto shared = std::make_shared<atproto::Directory>(clients->Directory());
  BackgroundJobs::Options job;
  job.name = "whois " + words[1];
  job.cancelOnInterrupt = true;
  a->Jobs().Start(std::move(job), [this, shared, id = *id](JobContext& context) {
    auto report = atproto::BuildIdentityReport(*shared, id, context.CancelFn());
    const bool cancelled = context.Cancelled();
    std::vector<std::string> lines =
        cancelled ? std::vector<std::string>{"whois cancelled"} : report.Lines();
    context.PostToLoop([this, cancelled, did = report.did, lines = std::move(lines)] {
      for (const auto& line : lines) Log("%s", line);
      // What a follow heard of the account since: its status and identity changes.
      const AccountNews* news = cancelled ? nullptr : accountNews_.Find(did);
      if (news) {
        for (const auto& line : news->Lines()) Log("%s", line);
      }
    });
  });
  return true;
}

}  // namespace kelpo

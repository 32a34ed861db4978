// The event stream's news of followed accounts, and its wording.
#include "data/account_news.h"

#include "atproto/identity/identity_report.h"

namespace kelpo {

namespace {

std::string When(const std::string& time) {
  return time.empty() ? "event stream" : "event stream, " + atproto::SafeText(time);
}

std::string Lookup(const AccountNews::IdentityChange& change) {
  // Identity() sets the handle whenever the lookup gave an identity, so both being unset means
  // that it failed.
  if (!change.handle && !change.pds) return "looking it up again failed";
  return "looked up again: handle " + change.handle.value_or("none") + ", PDS " +
         (change.pds && !change.pds->empty() ? atproto::SafeText(*change.pds) : "none");
}

std::string EventHandle(const atproto::IdentityEvent& event) {
  return event.handle ? "handle " + atproto::SafeText(*event.handle) : "no handle given";
}

}  // namespace

// The status is consulted just for inactive accounts; an active one reads "active" even if the
// event carries a status.
std::string AccountStatusText(const atproto::AccountEvent& event) {
  if (event.active) return "active";
  return event.status ? atproto::SafeText(*event.status) : "inactive";
}

std::vector<std::string> AccountNews::Lines() const {
  std::vector<std::string> out;
  if (account) {
    out.push_back("Account status (" + When(account->time) + "): " + AccountStatusText(*account));
  }
  if (identity) {
    out.push_back("Identity changed (" + When(identity->event.time) + "): " + EventHandle(identity->event));
    out.push_back("  " + Lookup(*identity));
  }
  return out;
}

std::string AccountNewsBook::Identity(const atproto::IdentityEvent& event,
                                      const atproto::Identity* identity) {
  // The two lookup fields start unset and stay so when `identity` is null, which Lookup words as a
  // failure.
  AccountNews::IdentityChange change{event, std::nullopt, std::nullopt};
  if (identity) {
    change.handle = identity->handle.String();
    change.pds = identity->GetServiceEndpoint("atproto_pds");
  }
  // The line is built before `change` is moved into the book.
  std::string line = "identity of " + event.did + " changed: " + EventHandle(event) + "; " + Lookup(change);
  // The first event for a DID creates its entry; a later one replaces the identity half and leaves
  // the account half alone.
  byDid_[event.did].identity = std::move(change);
  return line;
}

std::string AccountNewsBook::Account(const atproto::AccountEvent& event) {
  byDid_[event.did].account = event;
  return "account " + event.did + " is " + AccountStatusText(event);
}

// The pointer leads into the map, whose entries do not move when others are added, so it stays
// valid while the book lives. Later events for the same DID change what it shows.
const AccountNews* AccountNewsBook::Find(const std::string& did) const {
  auto it = byDid_.find(did);
  return it == byDid_.end() ? nullptr : &it->second;
}

}  // namespace kelpo

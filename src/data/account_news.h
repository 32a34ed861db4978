// What the event stream said about a followed account besides its commits: its latest
// #identity event (with the identity looked up again after it) and its latest #account
// event (active, or the status it is in). Kept per account, so that `whois` can show it
// beside a fresh lookup, and worded for the log.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "atproto/identity/identity.h"
#include "atproto/repo/repo_event.h"

namespace kelpo {

struct AccountNews {
  struct IdentityChange {
    atproto::IdentityEvent event;
    // The account's identity as looked up again after the event, if that worked.
    std::optional<std::string> handle;  // its handle as the document names it
    std::optional<std::string> pds;     // its PDS endpoint
  };
  std::optional<IdentityChange> identity;
  std::optional<atproto::AccountEvent> account;

  // The whois lines: "Account status (event stream, <time>): deactivated", "Identity
  // changed (event stream, <time>): handle <h>", "  looked up again: handle <h>, PDS <url>".
  // None when nothing arrived.
  std::vector<std::string> Lines() const;
};

// The news of every followed account, by DID.
class AccountNewsBook {
 public:
  // Records the event; `identity` is the lookup made after it (null when it failed).
  // Returns the log line: "identity of <did> changed: handle <h>; looked up again: ...".
  std::string Identity(const atproto::IdentityEvent& event, const atproto::Identity* identity);
  // Returns the log line: "account <did> is deactivated (inactive)" or "... is active".
  std::string Account(const atproto::AccountEvent& event);
  // The news of `did`; null when none arrived.
  const AccountNews* Find(const std::string& did) const;

 private:
  std::map<std::string, AccountNews, std::less<>> byDid_;
};

// "active", or the status ("deactivated", "suspended", "deleted", "takendown", ...; "inactive"
// when an inactive account came without one).
std::string AccountStatusText(const atproto::AccountEvent& event);

}  // namespace kelpo

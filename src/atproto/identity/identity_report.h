// Who an account is: its DID; its handle with each way of resolving it answered apart and
// whether it verifies both ways; its DID document (alsoKnownAs, verification methods with
// curve and key, services); its PDS; and for a did:plc the PLC operation log checked as a
// chain. Given as plain lines for people and as a JSON object for scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "atproto/identity/identity.h"
#include "atproto/identity/plc_audit.h"

namespace kelpo::atproto {

struct HandleReport {
  std::string handle;  // normalised
  HandleAnswers answers;
  bool claimed = false;   // the DID document lists it in alsoKnownAs
  bool resolves = false;  // resolves to the DID (DNS first, then HTTPS, then the resolver)
  bool Verified() const { return claimed && resolves; }
};

struct MethodReport {
  std::string id;
  std::string type;
  std::string curve;  // empty when the key does not parse
  std::string key;    // did:key form, or why it does not parse
};

struct IdentityReport {
  std::string query;
  std::string did;
  std::optional<std::string> error;  // the account could not be found
  std::optional<HandleReport> handle;
  std::vector<std::string> alsoKnownAs;
  std::vector<MethodReport> methods;
  std::vector<Service> services;
  std::string pds;
  std::optional<PlcAudit> audit;
  std::string auditError;

  // Found, the handle (if any) verified, and the PLC chain (for did:plc) holding.
  bool AllHolds() const;
  // Control characters of server-supplied texts are shown as '?'.
  std::vector<std::string> Lines() const;
  nlohmann::ordered_json Json() const;
};

// `text` with its control characters shown as '?', for texts a server supplied.
std::string SafeText(std::string_view text);

IdentityReport BuildIdentityReport(Directory& directory, const AtIdentifier& id,
                                   const CancelFn& cancelled);

}  // namespace kelpo::atproto

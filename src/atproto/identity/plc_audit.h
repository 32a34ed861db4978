// The operation log of a did:plc as the PLC directory's /log/audit gives it, checked as a
// chain: each operation's CID is that of its content, its prev the CID of the one before
// it, it is signed by a rotation key of the one before it (the first by one of its own),
// and the first one's hash gives the DID. Each operation is summed up by what it changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "atproto/identity/syntax.h"
#include "core/error.h"

namespace kelpo::atproto {

struct PlcOperationSummary {
  std::string cid;
  std::string createdAt;
  std::string type;        // plc_operation, create (legacy genesis) or plc_tombstone
  bool nullified = false;  // undone by a later recovery; not part of the chain
  std::vector<std::string> changes;  // "handle at://a -> at://b", "PDS ...", "signing key ..."
  std::optional<std::string> fault;  // what breaks the chain at this operation
};

struct PlcAudit {
  std::vector<PlcOperationSummary> operations;
  // The first fault, "operation 2 (bafy...): prev is ..., not the CID of operation 1".
  std::optional<std::string> chainError;

  bool ChainHolds() const { return !chainError; }
  nlohmann::ordered_json Json() const;
};

// The DID a genesis operation gives: "did:plc:" + the first 24 characters of the base32
// SHA-256 of its signed DAG-CBOR encoding.
Result<std::string> PlcDidOfGenesis(const nlohmann::json& operation);

// Checks the audit log `body` of `did`. Errors only for a body that is not a log at all.
Result<PlcAudit> CheckPlcAuditLog(const DID& did, std::string_view body);

}  // namespace kelpo::atproto

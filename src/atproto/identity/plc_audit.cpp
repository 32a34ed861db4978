// PLC operation log checks: CIDs, prev links, rotation-key signatures and the genesis hash.
#include "atproto/identity/plc_audit.h"

#include <algorithm>

#include "atproto/encoding/base_encoding.h"
#include "atproto/encoding/cbor_writer.h"
#include "atproto/encoding/cid.h"
#include "atproto/encoding/json_text.h"
#include "atproto/encoding/sha256.h"
#include "atproto/identity/crypto.h"

namespace kelpo::atproto {
namespace {

using nlohmann::json;

// What an operation sets, for telling what changed.
struct PlcState {
  std::string handle;
  std::string pds;
  std::string signingKey;
  // Order counts, as the vectors are compared element by element: the same keys reordered show up
  // as a change.
  std::vector<std::string> rotationKeys;
};

// A missing key, a value that is not a string and a non-object all give an empty string, so
// callers treat absent and empty alike and malformed entries do not throw here.
std::string Str(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

PlcState StateOf(const json& op) {
  PlcState s;
  if (Str(op, "type") == "create") {
    s.handle = Str(op, "handle").empty() ? "" : "at://" + Str(op, "handle");
    s.pds = Str(op, "service");
    s.signingKey = Str(op, "signingKey");
    // A legacy operation has no rotationKeys list; its recovery key and signing key take that
    // role, so either may sign it or the operation after it.
    for (const char* k : {"recoveryKey", "signingKey"}) {
      if (!Str(op, k).empty()) s.rotationKeys.push_back(Str(op, k));
    }
    return s;
  }
  // In nlohmann::json, find on a value that is not an object gives end(), so a malformed operation
  // yields empty fields.
  if (auto aka = op.find("alsoKnownAs"); aka != op.end() && aka->is_array() && !aka->empty() &&
                                         aka->front().is_string()) {
    s.handle = aka->front().get<std::string>();
  }
  if (auto services = op.find("services"); services != op.end() && services->is_object()) {
    if (auto pds = services->find("atproto_pds"); pds != services->end()) s.pds = Str(*pds, "endpoint");
  }
  if (auto methods = op.find("verificationMethods"); methods != op.end()) {
    s.signingKey = Str(*methods, "atproto");
  }
  if (auto keys = op.find("rotationKeys"); keys != op.end() && keys->is_array()) {
    for (const auto& k : *keys) {
      if (k.is_string()) s.rotationKeys.push_back(k.get<std::string>());
    }
  }
  return s;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out.empty() ? "none" : out;
}

std::string Or(const std::string& text) { return text.empty() ? "none" : text; }

std::vector<std::string> Changes(const std::optional<PlcState>& before, const PlcState& after) {
  if (!before) {
    return {"created: handle " + Or(after.handle), "PDS " + Or(after.pds),
            "signing key " + Or(after.signingKey), "rotation keys " + Join(after.rotationKeys)};
  }
  std::vector<std::string> out;
  if (before->handle != after.handle) out.push_back("handle " + Or(before->handle) + " -> " + Or(after.handle));
  if (before->pds != after.pds) out.push_back("PDS " + Or(before->pds) + " -> " + Or(after.pds));
  if (before->signingKey != after.signingKey) {
    out.push_back("signing key " + Or(before->signingKey) + " -> " + Or(after.signingKey));
  }
  if (before->rotationKeys != after.rotationKeys) {
    out.push_back("rotation keys " + Join(before->rotationKeys) + " -> " + Join(after.rotationKeys));
  }
  if (out.empty()) out.push_back("no change");
  return out;
}

// The CID, the genesis hash and the signature check all work on bytes made here, so a change in
// the encoding would break all three.
Result<std::vector<uint8_t>> Encode(const json& op) {
  auto bytes = EncodeDataModelJson(op);
  if (!bytes) return Wrap("operation is not encodable", bytes.error());
  return bytes;
}

// Checks the signature of `op` against `keys` (did:key texts); empty when one verifies.
std::optional<std::string> SignatureFault(const json& op, const std::vector<std::string>& keys,
                                          const std::string& whose) {
  std::string sigText = Str(op, "sig");
  if (sigText.empty()) return "it is not signed";
  // Maps the base64url alphabet to the standard one before decoding: "ab-_" becomes "ab+/".
  std::replace(sigText.begin(), sigText.end(), '-', '+');
  std::replace(sigText.begin(), sigText.end(), '_', '/');
  auto sig = Base64Decode(sigText);
  if (!sig) return "its signature is not base64url";
  // The signature covers the operation without its own `sig` field, so that field is removed from
  // a copy before encoding.
  json unsignedOp = op;
  unsignedOp.erase("sig");
  auto bytes = Encode(unsignedOp);
  if (!bytes) return bytes.error().message;
  std::span<const uint8_t> sigBytes(reinterpret_cast<const uint8_t*>(sig->data()), sig->size());
  for (const auto& k : keys) {
    auto key = ParseDidKey(k);
    // A key that does not parse counts as one that does not match, and the next is tried. An empty
    // key list falls through to the fault below.
    if (key && VerifySignature(*key, *bytes, sigBytes)) return std::nullopt;
  }
  return "it is not signed by a rotation key of " + whose;
}

}  // namespace

nlohmann::ordered_json PlcAudit::Json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["chainHolds"] = ChainHolds();
  if (chainError) out["chainError"] = *chainError;
  out["operations"] = nlohmann::ordered_json::array();
  for (const auto& op : operations) {
    nlohmann::ordered_json o = {{"cid", op.cid}, {"createdAt", op.createdAt}, {"type", op.type},
                                {"nullified", op.nullified}, {"changes", op.changes}};
    if (op.fault) o["fault"] = *op.fault;
    out["operations"].push_back(std::move(o));
  }
  return out;
}

Result<std::string> PlcDidOfGenesis(const nlohmann::json& operation) {
  auto bytes = Encode(operation);
  if (!bytes) return std::unexpected(bytes.error());
  // Hashes the operation with `sig` still in it, unlike the signature check. The 32-byte digest
  // gives over 50 base32 characters, of which the first 24 carry 24 * 5 = 120 bits.
  const Sha256::Digest digest = Sha256::Of(*bytes);
  return "did:plc:" + Base32LowerEncode(digest).substr(0, 24);
}

Result<PlcAudit> CheckPlcAuditLog(const DID& did, std::string_view body) {
  auto parsed = ParseJson(body);
  if (!parsed) return Wrap("the PLC audit log", parsed.error());
  const json log = std::move(*parsed);
  if (log.is_discarded() || !log.is_array()) return Fail("the PLC audit log is not a JSON array");
  PlcAudit audit;
  std::optional<PlcState> state;  // of the last operation in the chain
  std::string previousCid;
  // Counts operations in the chain, not log entries, so the genesis checks fall on the first entry
  // that is not nullified.
  size_t chainIndex = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    const json& entry = log[i];
    PlcOperationSummary summary;
    // The `contains` test has to come first: operator[] on a const json must not be given a
    // missing key.
    const json op = entry.is_object() && entry.contains("operation") ? entry["operation"] : json();
    summary.createdAt = Str(entry, "createdAt");
    summary.type = Str(op, "type");
    summary.nullified = entry.is_object() && entry.value("nullified", false);
    auto encoded = op.is_object() ? Encode(op) : Result<std::vector<uint8_t>>(Fail("not an object"));
    const std::string cid = encoded ? Cid::Sha256(kCodecDagCbor, *encoded).String() : "";
    // An entry that states no CID takes the computed one, so the comparison below concerns a CID
    // the log does state.
    summary.cid = Str(entry, "cid").empty() ? cid : Str(entry, "cid");

    // Holds the first fault found for this entry; each later check runs only while it is empty.
    std::optional<std::string> fault;
    if (!encoded) {
      fault = "the operation is malformed: " + encoded.error().message;
    } else if (Str(entry, "did") != did.String()) {
      fault = "the entry is for another DID";
    } else if (summary.cid != cid) {
      fault = "its CID " + summary.cid + " is not that of its content (" + cid + ")";
    }
    const bool tombstone = summary.type == "plc_tombstone";
    if (!fault && summary.type != "plc_operation" && summary.type != "create" && !tombstone) {
      fault = "unknown operation type \"" + summary.type + "\"";
    }

    // Leaves `state`, `previousCid` and `chainIndex` untouched. With A, a nullified B, then C, the
    // prev of C must be the CID of A. A fault here stays on the entry and does not break the
    // chain.
    if (summary.nullified) {
      summary.changes = tombstone ? std::vector<std::string>{"tombstone (undone)"}
                                  : Changes(state, StateOf(op));
      summary.changes.insert(summary.changes.begin(), "nullified, not part of the chain");
      summary.fault = fault;
      audit.operations.push_back(std::move(summary));
      continue;
    }

    const std::string prev = op.is_object() && op.contains("prev") && op["prev"].is_string()
                                 ? op["prev"].get<std::string>()
                                 : "";
    if (!fault && chainIndex == 0) {
      if (!prev.empty()) {
        fault = "the first operation has a prev (" + prev + ")";
      } else if (tombstone) {
        fault = "the first operation is a tombstone";
      } else if (auto sigFault = SignatureFault(op, StateOf(op).rotationKeys, "itself")) {
        fault = *sigFault;
      } else if (auto genesisDid = PlcDidOfGenesis(op); !genesisDid || *genesisDid != did.String()) {
        fault = "the first operation's hash gives " + (genesisDid ? *genesisDid : std::string("nothing")) +
                ", not " + did.String();
      }
    } else if (!fault) {
      // Compared with the CID computed from the preceding operation's content, not the one the log
      // states for it.
      if (prev != previousCid) {
        fault = "its prev is " + Or(prev) + ", not the CID of the operation before it (" +
                previousCid + ")";
      } else if (auto sigFault = SignatureFault(op, state->rotationKeys, "the operation before it")) {
        fault = *sigFault;
      }
    }

    PlcState next = tombstone ? PlcState{} : StateOf(op);
    summary.changes = tombstone ? std::vector<std::string>{"tombstone: the DID is deactivated"}
                                : Changes(state, next);
    if (fault) {
      summary.fault = fault;
      // The first fault becomes the chain's error, and later ones stay on their own operations.
      // The number counts log entries from 1, nullified ones included: i = 1 is "operation 2".
      if (!audit.chainError) {
        audit.chainError = "operation " + std::to_string(i + 1) + " (" + summary.cid + "): " + *fault;
      }
    }
    // Moves on even after a fault, so the next operation is judged against its actual predecessor
    // and one bad signature does not mark all that follow.
    state = next;
    previousCid = cid;
    ++chainIndex;
    audit.operations.push_back(std::move(summary));
  }
  // An empty array passes the loop without a fault, so it needs its own error to keep ChainHolds
  // from being true.
  if (audit.operations.empty()) audit.chainError = "the log holds no operations";
  return audit;
}

}  // namespace kelpo::atproto

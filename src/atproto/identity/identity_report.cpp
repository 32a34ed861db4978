// Gathering and writing out the identity report.
#include "atproto/identity/identity_report.h"

#include "core/utf8.h"

namespace kelpo::atproto {

// Gathers what can be learned about one account into an IdentityReport and renders it as text
// lines or as JSON. BuildIdentityReport fills the report in order: the handle's answers, the DID,
// its document, then the PLC audit. A handle without a DID or a failed document lookup sets
// `error` and ends the build there. Lines and Json read the finished report without further
// lookups, and both leave out the document's fields when `error` is set. Control characters are
// replaced on the way into the text lines, while the JSON receives the strings as they came.
std::string SafeText(std::string_view text) { return ControlsReplaced(text); }

namespace {

// The failure message is passed on as it is; Lines runs the whole answer through SafeText.
std::string AnswerText(const Result<DID>& answer) {
  return answer ? answer->String() : "no answer (" + answer.error().message + ")";
}

// Holds exactly one of the keys "did" and "error", so a script can branch on which is present.
nlohmann::ordered_json AnswerJson(const Result<DID>& answer) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (answer) {
    out["did"] = answer->String();
  } else {
    out["error"] = answer.error().message;
  }
  return out;
}

// The DID a handle resolves to, by the order lookups use.
std::optional<DID> Resolved(const HandleAnswers& a) {
  // A failed answer falls through to the next way, and the first success wins even if a later one
  // disagrees: DNS giving did:plc:a beats HTTPS giving did:plc:b.
  if (a.dns) return *a.dns;
  if (a.https) return *a.https;
  // The outer test asks whether there is a resolver answer at all, the inner one whether that
  // answer is a DID.
  if (a.resolver && *a.resolver) return **a.resolver;
  return std::nullopt;
}

}  // namespace

bool IdentityReport::AllHolds() const {
  if (error) return false;
  if (handle && !handle->Verified()) return false;
  // A log that could not be fetched or read leaves `audit` empty, so it counts as not holding.
  // Other DID methods skip this test.
  if (did.starts_with("did:plc:") && (!audit || !audit->ChainHolds())) return false;
  return true;
}

IdentityReport BuildIdentityReport(Directory& directory, const AtIdentifier& id,
                                   const CancelFn& cancelled) {
  IdentityReport report;
  report.query = id.String();
  std::optional<DID> did;
  if (id.IsDID()) {
    did = id.AsDID();
  } else {
    HandleReport h;
    // Stored in lower case, so that the comparison with the document's declared handle further
    // down is an exact string match.
    h.handle = id.AsHandle().Normalized();
    h.answers = directory.ResolveHandleEachWay(id.AsHandle(), cancelled);
    // Must be read before `h` is moved into the report on the next line.
    did = Resolved(h.answers);
    report.handle = std::move(h);
    // The answers are already in the report, so the failure can still be shown way by way. `did`
    // stays empty, which Lines uses to choose its verdict.
    if (!did) {
      report.error = "handle " + report.handle->handle + " does not resolve to a DID";
      return report;
    }
  }
  report.did = did->String();

  auto identity = directory.ResolveDID(*did, cancelled);
  if (!identity) {
    report.error = identity.error().message;
    return report;
  }
  report.alsoKnownAs = identity->alsoKnownAs;
  report.services = identity->services;
  report.pds = identity->GetServiceEndpoint("atproto_pds");
  for (const auto& m : identity->verificationMethods) {
    MethodReport method{m.id, m.type, "", ""};
    // A key that does not parse does not end the report: its message goes into `key` while `curve`
    // stays empty, and both renderers test `curve` to tell the two cases apart.
    if (auto key = ParseVerificationMethodKey(m.type, m.publicKeyMultibase)) {
      method.curve = std::string(CurveName(key->GetCurve()));
      method.key = key->DidKey();
    } else {
      method.key = key.error().message;
    }
    report.methods.push_back(std::move(method));
  }

  auto declared = identity->DeclaredHandle();
  // Applies when the query was a DID. A handle given as the query is kept even if the document
  // declares another, and `claimed` then comes out false.
  if (!report.handle && declared) {
    HandleReport h;
    h.handle = declared->Normalized();
    h.answers = directory.ResolveHandleEachWay(*declared, cancelled);
    report.handle = std::move(h);
  }
  if (report.handle) {
    report.handle->claimed = declared && declared->Normalized() == report.handle->handle;
    auto resolved = Resolved(report.handle->answers);
    // Compares with the DID being reported. For a DID query this is the reverse check, since the
    // handle came from the document and may resolve elsewhere.
    report.handle->resolves = resolved && *resolved == *did;
  }

  if (did->Method() == "plc") {
    auto log = directory.FetchPlcAuditLog(*did, cancelled);
    // A log that cannot be fetched or read ends up in `auditError`. A log that reads well but
    // breaks as a chain is stored in `audit`, with its fault inside.
    if (!log) {
      report.auditError = log.error().message;
    } else if (auto audit = CheckPlcAuditLog(*did, *log); !audit) {
      report.auditError = audit.error().message;
    } else {
      report.audit = std::move(*audit);
    }
  }
  return report;
}

std::vector<std::string> IdentityReport::Lines() const {
  std::vector<std::string> out;
  if (!did.empty()) out.push_back("DID: " + did);
  if (handle) {
    const auto& h = *handle;
    std::string verdict;
    if (h.Verified()) {
      verdict = "verified both ways";
    } else if (did.empty()) {
      verdict = "NOT verified: it resolves to no DID";  // the handle was the target
    } else if (!h.resolves) {
      verdict = "NOT verified: it does not resolve to this DID";
    } else {
      // Reached when the handle resolves to this DID yet is not verified, which leaves `claimed`
      // as the failing half.
      verdict = "NOT verified: the DID document does not claim it";
    }
    out.push_back("Handle: " + SafeText(h.handle) + " (" + verdict + ")");
    out.push_back("  DNS TXT _atproto." + SafeText(h.handle) + ": " + SafeText(AnswerText(h.answers.dns)));
    out.push_back("  HTTPS https://" + SafeText(h.handle) +
                  "/.well-known/atproto-did: " + SafeText(AnswerText(h.answers.https)));
    if (h.answers.resolver) {
      out.push_back("  Resolver service: " + SafeText(AnswerText(*h.answers.resolver)));
    }
  }
  // Comes after the handle lines, so that a failed lookup still shows what each way answered.
  if (error) {
    out.push_back("Error: " + SafeText(*error));
    return out;
  }
  std::string aka;
  for (const auto& a : alsoKnownAs) aka += (aka.empty() ? "" : ", ") + SafeText(a);
  out.push_back("Also known as: " + (aka.empty() ? std::string("none") : aka));
  if (methods.empty()) out.push_back("Verification methods: none");
  for (const auto& m : methods) {
    out.push_back("Verification method " + SafeText(m.id) + " (" + SafeText(m.type) + "): " +
                  (m.curve.empty() ? "unusable key: " : m.curve + " ") + SafeText(m.key));
  }
  if (services.empty()) out.push_back("Services: none");
  for (const auto& s : services) {
    out.push_back("Service " + SafeText(s.id) + " (" + SafeText(s.type) + "): " + SafeText(s.endpoint));
  }
  out.push_back("PDS: " + (pds.empty() ? std::string("none") : SafeText(pds)));
  if (!auditError.empty()) {
    out.push_back("PLC operation log: not checked: " + SafeText(auditError));
  } else if (audit) {
    out.push_back(audit->ChainHolds()
                      ? "PLC operation log: chain holds (" + std::to_string(audit->operations.size()) +
                            " operations)"
                      : "PLC operation log: chain BROKEN: " + SafeText(*audit->chainError));
    for (const auto& op : audit->operations) {
      std::string changes;
      for (const auto& c : op.changes) changes += (changes.empty() ? "" : "; ") + c;
      out.push_back("  " + SafeText(op.createdAt) + " " + SafeText(changes) +
                    (op.fault ? " [BROKEN: " + SafeText(*op.fault) + "]" : ""));
    }
  }
  return out;
}

nlohmann::ordered_json IdentityReport::Json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["query"] = query;
  out["did"] = did.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(did);
  if (error) out["error"] = *error;
  if (handle) {
    nlohmann::ordered_json h = {{"handle", handle->handle},
                                {"verified", handle->Verified()},
                                {"claimed", handle->claimed},
                                {"resolves", handle->resolves},
                                {"dns", AnswerJson(handle->answers.dns)},
                                {"https", AnswerJson(handle->answers.https)}};
    if (handle->answers.resolver) h["resolver"] = AnswerJson(*handle->answers.resolver);
    out["handle"] = std::move(h);
  } else {
    out["handle"] = nullptr;
  }
  // An error ends the object here, without the document's fields or "allHolds", so a reader has to
  // look for "error" first.
  if (error) return out;
  out["alsoKnownAs"] = alsoKnownAs;
  out["verificationMethods"] = nlohmann::ordered_json::array();
  for (const auto& m : methods) {
    nlohmann::ordered_json j = {{"id", m.id}, {"type", m.type}};
    if (m.curve.empty()) {
      j["error"] = m.key;
    } else {
      j["curve"] = m.curve;
      j["key"] = m.key;
    }
    out["verificationMethods"].push_back(std::move(j));
  }
  out["services"] = nlohmann::ordered_json::array();
  for (const auto& s : services) {
    out["services"].push_back({{"id", s.id}, {"type", s.type}, {"endpoint", s.endpoint}});
  }
  out["pds"] = pds.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(pds);
  // A DID of another method has neither an audit nor an audit error, and so gets no "plc" key.
  if (audit) {
    out["plc"] = audit->Json();
  } else if (!auditError.empty()) {
    out["plc"] = {{"error", auditError}};
  }
  out["allHolds"] = AllHolds();
  return out;
}

}  // namespace kelpo::atproto

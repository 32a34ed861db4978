// Identity resolution: handle to DID, DID to document, and the two-way check.
#include "atproto/identity/identity.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "atproto/encoding/json_text.h"
#include "atproto/net/xrpc.h"
#include "core/utf8.h"

namespace kelpo::atproto {
namespace {

using nlohmann::json;

// ResolveHandle and ResolveHandleEachWay refuse these before sending any request. The entries are
// compared exactly with Handle::TLD(), so they must stay in lower case and without a dot.
constexpr std::array<std::string_view, 8> kReservedTLDs = {
    "alt", "arpa", "example", "internal", "invalid", "local", "localhost", "onion"};

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view TrimSpace(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Dereferenced without a check, which relies on ParseHandle accepting this fixed literal.
Handle InvalidHandle() { return *ParseHandle("handle.invalid"); }

// The kind of a handle's resolution that every way failed: NotFound when each way found
// nothing, else the kind that says the most about why.
ErrorKind KindOfFailedResolution(std::initializer_list<ErrorKind> kinds) {
  // An empty list would also count as NotFound; both calls pass two or three kinds.
  if (std::all_of(kinds.begin(), kinds.end(), [](ErrorKind k) { return k == ErrorKind::NotFound; })) {
    return ErrorKind::NotFound;
  }
  // The order here decides, not the order of the arguments: {TimedOut, Unreachable} gives
  // Unreachable and {NotFound, TimedOut} gives TimedOut. A mix without any of the three, such as
  // {NotFound, InvalidInput}, falls through to Other.
  for (ErrorKind telling : {ErrorKind::Cancelled, ErrorKind::Unreachable, ErrorKind::TimedOut}) {
    if (std::find(kinds.begin(), kinds.end(), telling) != kinds.end()) return telling;
  }
  return ErrorKind::Other;
}

// An unset function means the work can not be cancelled.
bool IsCancelled(const CancelFn& cancelled) { return cancelled && cancelled(); }

// True for an http(s) URL with a host, by libcurl's URL parser.
bool IsWebURL(const std::string& text) {
  // The unique_ptr frees the URL handle on every return path. With flags 0 libcurl neither guesses
  // nor adds a scheme, so a bare "example.com" is refused here.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    // The view points into the string libcurl allocated, so it must be read before the curl_free
    // calls below. Those also run after a failed get, where the pointers may still be null, which
    // curl_free accepts.
    std::string_view s(scheme);
    ok = (s == "http" || s == "https") && host[0] != '\0';
  }
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// A missing member and one of another type both read as empty, so callers can not tell them apart.
std::string StringMember(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Exactly 24 characters of the base32 alphabet a-z and 2-7. None of them needs escaping, so the
// DID can be put into a URL path as it stands.
bool IsPlcIdentifier(std::string_view id) {
  return id.size() == 24 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
         });
}

// The document URL of a did:web, or an error for forms that are not supported.
Result<std::string> DidWebURL(const DID& did) {
  std::string_view id = did.Identifier();
  std::string host(id);
  std::string port;
  size_t pct = id.find('%');
  if (pct != std::string_view::npos) {
    std::string_view encoded = id.substr(pct);
    // Only an encoded colon may follow the host, and the minimum of 4 demands at least one
    // character after it: a bare "%3A" has 3 and is refused.
    if (encoded.size() < 4 || (encoded.substr(0, 3) != "%3A" && encoded.substr(0, 3) != "%3a")) {
      return Fail(ErrorKind::InvalidInput, "unsupported did:web form: " + did.String());
    }
    host = std::string(id.substr(0, pct));
    port = std::string(encoded.substr(3));
    // Digits only, so a second escape or a path after the port fails here as well.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        port.size() > 5) {
      return Fail(ErrorKind::InvalidInput, "unsupported did:web form: " + did.String());
    }
  }
  bool local = host == "localhost";
  // A colon in the identifier is did:web's path form, which is refused. Any host but localhost
  // must parse as a handle and may have no port, so did:web:example.com%3A8443 fails while
  // localhost with a port passes.
  if (id.find(':') != std::string_view::npos || (!local && !ParseHandle(host)) ||
      (!local && !port.empty())) {
    return Fail(ErrorKind::InvalidInput, "unsupported did:web form: " + did.String());
  }
  std::string url = (local ? "http://" : "https://") + host;
  if (!port.empty()) url += ":" + port;
  return url + "/.well-known/did.json";
}

std::string PlcBase(const std::string& host) {
  std::string base = host.empty() ? std::string(kDefaultPlcHost) : host;
  if (base.find("://") == std::string::npos) base = "https://" + base;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

// The first service with a matching id decides. If its endpoint is no web URL the result is empty,
// and later entries with the same id are not tried.
std::string Identity::GetServiceEndpoint(std::string_view name) const {
  std::string shortId = "#" + std::string(name);
  std::string longId = did.String() + shortId;
  for (const auto& service : services) {
    if (service.id == shortId || service.id == longId) {
      return IsWebURL(service.endpoint) ? service.endpoint : std::string();
    }
  }
  return {};
}

std::optional<Handle> Identity::DeclaredHandle() const {
  for (const auto& aka : alsoKnownAs) {
    if (!aka.starts_with("at://")) continue;
    if (auto handle = ParseHandle(std::string_view(aka).substr(5))) return *handle;
  }
  return std::nullopt;
}

// The pointer leads into verificationMethods, so it must not outlive this Identity or a change to
// that vector.
const VerificationMethod* Identity::AtprotoMethod() const {
  const std::string longId = did.String() + "#atproto";
  for (const auto& method : verificationMethods) {
    if (method.id != "#atproto" && method.id != longId) continue;
    // A method under another controller is skipped and the search goes on. An empty controller
    // means the member was absent or not a string, and is accepted.
    if (!method.controller.empty() && method.controller != did.String()) continue;
    return &method;
  }
  return nullptr;
}

// The key is parsed anew on each call, so a document with a bad key still resolves and the error
// appears only when the key is asked for.
Result<PublicKey> Identity::SigningKey() const {
  const VerificationMethod* method = AtprotoMethod();
  if (!method) return Fail("the DID document has no #atproto verification method");
  auto key = ParseVerificationMethodKey(method->type, method->publicKeyMultibase);
  if (!key) return Wrap("the DID document's #atproto key", key.error());
  return key;
}

// Strict about the whole and lenient about the parts: bad JSON or a wrong id fails, while list
// entries of the wrong type are skipped and missing members become empty strings.
Result<Identity> ParseDIDDocument(const DID& did, std::string_view body) {
  auto parsed = ParseJson(body);
  if (!parsed) {
    // Whatever lies inside it, a document that is no object is refused as that.
    if (!TrimSpace(body).starts_with('{')) return Fail("DID document is not a JSON object");
    return Wrap("DID document", parsed.error());
  }
  const json doc = std::move(*parsed);
  if (doc.is_discarded()) return Fail("DID document is not valid JSON");
  if (!doc.is_object()) return Fail("DID document is not a JSON object");
  std::string id = StringMember(doc, "id");
  // An exact comparison, so a document without a string id is refused too. Without it a server
  // could answer with another account's document and its keys.
  if (id != did.String())
    return Fail("DID document is for a different DID (" + PrintableAscii(id) + ")");

  Identity identity;
  identity.did = did;
  // Stays a placeholder until LookupHandle or LookupDID has checked both directions; nothing in
  // the document sets it.
  identity.handle = InvalidHandle();
  identity.document = std::string(body);
  if (auto aka = doc.find("alsoKnownAs"); aka != doc.end() && aka->is_array()) {
    for (const auto& entry : *aka) {
      if (entry.is_string()) identity.alsoKnownAs.push_back(entry.get<std::string>());
    }
  }
  if (auto services = doc.find("service"); services != doc.end() && services->is_array()) {
    for (const auto& entry : *services) {
      if (!entry.is_object()) continue;
      // The order must match the fields of Service. An endpoint given as an object or array
      // becomes empty, which GetServiceEndpoint then reports as no endpoint.
      identity.services.push_back({StringMember(entry, "id"), StringMember(entry, "type"),
                                   StringMember(entry, "serviceEndpoint")});
    }
  }
  if (auto methods = doc.find("verificationMethod"); methods != doc.end() && methods->is_array()) {
    for (const auto& entry : *methods) {
      if (!entry.is_object()) continue;
      // Positional as well: controller comes before publicKeyMultibase, and both are strings, so a
      // swap would compile.
      identity.verificationMethods.push_back(
          {StringMember(entry, "id"), StringMember(entry, "type"),
           StringMember(entry, "controller"), StringMember(entry, "publicKeyMultibase")});
    }
  }
  return identity;
}

// Both pointers are used without a null check by the lookups, so they must be set.
Directory::Directory(std::shared_ptr<HttpClient> http, std::shared_ptr<TxtResolver> txt,
                     DirectoryOptions options)
    : http_(std::move(http)), txt_(std::move(txt)), options_(std::move(options)) {}

Result<Identity> Directory::LookupIdentifier(const AtIdentifier& id, const CancelFn& cancelled) {
  if (id.IsDID()) return LookupDID(id.AsDID(), cancelled);
  return LookupHandle(id.AsHandle(), cancelled);
}

// A DID takes the same path as in LookupIdentifier; only the wording of a handle's NotFound error
// differs.
Result<Identity> Directory::LookupAccount(const AtIdentifier& id, const CancelFn& cancelled) {
  if (id.IsDID()) return LookupDID(id.AsDID(), cancelled);
  return LookupHandle(id.AsHandle(), cancelled, HandleWording::Account);
}

Result<Identity> Directory::LookupHandle(const Handle& handle, const CancelFn& cancelled) {
  return LookupHandle(handle, cancelled, HandleWording::Resolving);
}

// Resolves forwards first, then demands that the document claims the handle back. An error of
// either step ends the lookup.
Result<Identity> Directory::LookupHandle(const Handle& handle, const CancelFn& cancelled,
                                         HandleWording wording) {
  const DID did = KELPO_TRY(ResolveHandle(handle, cancelled, wording));
  Identity identity = KELPO_TRY(ResolveDID(did, cancelled));
  auto declared = identity.DeclaredHandle();
  // Whoever controls a domain can point it at any DID, so the answer counts only when the DID's
  // own document names this handle as its first valid one.
  if (!declared || !(*declared == handle)) {
    return Fail(ErrorKind::CheckFailed, "handle " + handle.Normalized() + " resolved to " +
                                            did.String() +
                                            ", but that DID document does not claim the handle");
  }
  // Parsed again from the normalised form, so the result does not depend on how the caller spelled
  // the handle.
  identity.handle = *ParseHandle(handle.Normalized());
  return identity;
}

// Only a failure to resolve the DID or a cancellation is an error here. A handle that does not
// lead back leaves "handle.invalid" in an otherwise complete identity.
Result<Identity> Directory::LookupDID(const DID& did, const CancelFn& cancelled) {
  auto identity = ResolveDID(did, cancelled);
  if (!identity) return identity;
  auto declared = identity->DeclaredHandle();
  if (!declared) return identity;
  auto back = ResolveHandle(*declared, cancelled);
  // Cancellation has to surface as an error, or an interrupted check would look like a handle that
  // failed verification.
  if (!back && (back.error().Is(ErrorKind::Cancelled) || IsCancelled(cancelled))) {
    return std::unexpected(back.error());
  }
  if (back && *back == did) identity->handle = *ParseHandle(declared->Normalized());
  return identity;
}

Result<DID> Directory::ResolveHandle(const Handle& handle, const CancelFn& cancelled) {
  return ResolveHandle(handle, cancelled, HandleWording::Resolving);
}

// Asks DNS, HTTPS and the configured resolver service in turn and stops at the first DID, so later
// ways are not compared with it. When all fail, their messages are joined and their kinds merged
// into one error.
Result<DID> Directory::ResolveHandle(const Handle& handle, const CancelFn& cancelled,
                                     HandleWording wording) {
  const std::string name = handle.Normalized();
  const std::string context = "resolving handle " + name;
  // A handle that no account has is said so, with each way's answer.
  auto failed = [&](ErrorKind kind, const std::string& why) {
    // The account wording applies to NotFound alone; a timeout or an unreachable network does not
    // show that the account is missing.
    if (kind == ErrorKind::NotFound && wording == HandleWording::Account) {
      return Fail(kind, "no account has the handle " + name + ": " + why);
    }
    return Fail(kind, context + ": " + why);
  };
  auto cancel = [&] { return Wrap(context, FailCancelled().error()); };
  if (std::find(kReservedTLDs.begin(), kReservedTLDs.end(), handle.TLD()) != kReservedTLDs.end()) {
    return failed(ErrorKind::NotFound,
                  "the top-level domain ." + handle.TLD() + " can not be resolved");
  }
  if (IsCancelled(cancelled)) return cancel();
  bool conflict = false;
  auto viaDNS = ResolveHandleDNS(name, conflict);
  if (viaDNS) return viaDNS;
  // Conflicting records end the lookup, since falling back to HTTPS would pick a DID while DNS
  // names several.
  if (conflict) return Wrap(context, viaDNS.error());
  // LookupTXT takes no cancel function, so a cancellation during the DNS query is noticed only
  // here.
  if (IsCancelled(cancelled)) return cancel();
  auto viaHTTPS = ResolveHandleHTTPS(handle, cancelled);
  if (viaHTTPS) return viaHTTPS;
  if (IsCancelled(cancelled) || viaHTTPS.error().Is(ErrorKind::Cancelled)) return cancel();
  ErrorKind httpsKind = viaHTTPS.error().kind;
  // The name server answered for the handle's domain, so the network is there: a
  // well-known address that does not resolve or answer means the domain serves no account.
  if (viaDNS.error().Is(ErrorKind::NotFound) && httpsKind == ErrorKind::Unreachable) {
    // With DNS NotFound and HTTPS Unreachable the kinds become {NotFound, NotFound}, which merge
    // to NotFound instead of Unreachable. If DNS itself was Unreachable the kind stays, as nothing
    // then shows that the network works.
    httpsKind = ErrorKind::NotFound;
  }
  std::string failures = "DNS: " + viaDNS.error().message + "; HTTPS: " + viaHTTPS.error().message;
  if (options_.handleResolver.empty()) {
    return failed(KindOfFailedResolution({viaDNS.error().kind, httpsKind}), failures);
  }
  auto viaResolver = ResolveHandleResolver(handle, cancelled);
  if (viaResolver) return viaResolver;
  if (IsCancelled(cancelled) || viaResolver.error().Is(ErrorKind::Cancelled)) return cancel();
  failures += "; resolver: " + viaResolver.error().message;
  // The service's kind joins the merge: NotFound from DNS and HTTPS with TimedOut from the
  // resolver gives TimedOut, since the last way never answered.
  return failed(
      KindOfFailedResolution({viaDNS.error().kind, httpsKind, viaResolver.error().kind}),
      failures);
}

// Unlike ResolveHandle, this goes on after a success or a conflict, so that the answers can be
// compared.
HandleAnswers Directory::ResolveHandleEachWay(const Handle& handle, const CancelFn& cancelled) {
  // The empty failures only fill the fields until both are assigned below. The resolver stays
  // nullopt when none is configured, and also for a reserved domain.
  HandleAnswers answers{handle.Normalized(), Fail(""), Fail(""), std::nullopt};
  if (std::find(kReservedTLDs.begin(), kReservedTLDs.end(), handle.TLD()) != kReservedTLDs.end()) {
    std::string reserved = "the top-level domain ." + handle.TLD() + " can not be resolved";
    answers.dns = Fail(ErrorKind::NotFound, reserved);
    answers.https = Fail(ErrorKind::NotFound, reserved);
    return answers;
  }
  // Needed for the call but not read: the conflict is already told by the error kept in
  // answers.dns.
  bool conflict = false;
  answers.dns = ResolveHandleDNS(answers.handle, conflict);
  // Cancelling does not discard the answers so far; each way not yet asked records the
  // cancellation as its own result.
  answers.https = IsCancelled(cancelled) ? FailCancelled() : ResolveHandleHTTPS(handle, cancelled);
  if (!options_.handleResolver.empty()) {
    answers.resolver =
        IsCancelled(cancelled) ? FailCancelled() : ResolveHandleResolver(handle, cancelled);
  }
  return answers;
}

Result<DID> Directory::ResolveHandleResolver(const Handle& handle, const CancelFn& cancelled) {
  XrpcClient resolver(options_.handleResolver, http_);
  auto body = resolver.Query("com.atproto.identity.resolveHandle", {{"handle", handle.Normalized()}},
                             cancelled, options_.maxWellKnownBytes);
  if (!body) {
    // The service refuses a handle it can not resolve (HTTP 400): it knows no such account.
    if (body.error().Is(ErrorKind::InvalidInput)) {
      return Fail(ErrorKind::NotFound, body.error().message);
    }
    return std::unexpected(body.error());
  }
  auto answer = ParseJson(*body);
  // Broken JSON, a non-object and a missing "did" all leave the text empty, so the single ParseDID
  // check below covers them.
  std::string text = answer && answer->is_object() ? StringMember(*answer, "did") : std::string();
  auto did = ParseDID(text);
  if (!did) {
    return Fail(ErrorKind::InvalidInput,
                "answer from " + PrintableAscii(options_.handleResolver) + " holds no valid DID");
  }
  return did;
}

Result<std::string> Directory::FetchPlcAuditLog(const DID& did, const CancelFn& cancelled) {
  const std::string context = "fetching the PLC operation log of " + did.String();
  // Checked before the URL is built, so any other DID costs no request.
  if (did.Method() != "plc" || !IsPlcIdentifier(did.Identifier())) {
    return Fail(ErrorKind::InvalidInput, context + ": not a did:plc");
  }
  const std::string url = PlcBase(options_.plcHost) + "/" + did.String() + "/log/audit";
  auto response = http_->Get(url, options_.maxAuditLogBytes, cancelled);
  if (!response) return Wrap(context, response.error());
  if (!response->Success()) {
    return Fail(ErrorKindOfHttpStatus(response->status),
                context + ": HTTP " + std::to_string(response->status) + " from " + url);
  }
  // Moved out to avoid copying a log that may be up to maxAuditLogBytes long.
  return std::move(response->body);
}

// `conflict` is written only once a did= value was found. On earlier returns it keeps the caller's
// value, so callers must start it at false.
Result<DID> Directory::ResolveHandleDNS(const std::string& handle, bool& conflict) {
  const std::string name = "_atproto." + handle;
  const std::vector<std::string> values = KELPO_TRY(txt_->LookupTXT(name));
  std::vector<std::string> dids;
  for (const auto& value : values) {
    if (!value.starts_with("did=")) continue;
    std::string did = value.substr(4);
    // The same value published twice counts once and is no conflict.
    if (std::find(dids.begin(), dids.end(), did) == dids.end()) dids.push_back(did);
  }
  if (dids.empty()) return Fail(ErrorKind::NotFound, "no did= TXT record at " + name);
  // Counted before any value is parsed, so a valid DID beside a malformed did= value is a conflict
  // too.
  conflict = dids.size() > 1;
  if (conflict) return Fail(ErrorKind::InvalidInput, "conflicting did= TXT records at " + name);
  auto did = ParseDID(dids.front());
  if (!did) {
    return Fail(ErrorKind::InvalidInput,
                "TXT record at " + name + " holds no valid DID: " + PrintableAscii(dids.front()));
  }
  return did;
}

Result<DID> Directory::ResolveHandleHTTPS(const Handle& handle, const CancelFn& cancelled) {
  const std::string url = options_.wellKnownURL
                              ? options_.wellKnownURL(handle)
                              : "https://" + handle.Normalized() + "/.well-known/atproto-did";
  auto response = http_->Get(url, options_.maxWellKnownBytes, cancelled);
  if (!response) return std::unexpected(response.error());
  if (!response->Success()) {
    return Fail(ErrorKindOfHttpStatus(response->status),
                "HTTP " + std::to_string(response->status) + " from " + url);
  }
  // Servers often end the body with a newline, which would not parse as part of a DID. The view
  // stays valid because the response lives to the end of the function.
  auto text = TrimSpace(response->body);
  auto did = ParseDID(text);
  if (!did) {
    return Fail(ErrorKind::InvalidInput,
                "answer from " + url + " is not a valid DID: " + PrintableAscii(text));
  }
  return did;
}

// Picks the URL by DID method, fetches it and leaves the id check to ParseDIDDocument. The handle
// in the result is still the placeholder.
Result<Identity> Directory::ResolveDID(const DID& did, const CancelFn& cancelled, bool* noAnswer) {
  // Reset first, so a DID refused before any request does not leave an old value behind.
  if (noAnswer) *noAnswer = false;
  const std::string context = "resolving DID " + did.String();
  std::string url;
  if (did.Method() == "plc") {
    if (!IsPlcIdentifier(did.Identifier())) {
      return Fail(ErrorKind::InvalidInput, context + ": not a valid did:plc identifier");
    }
    url = PlcBase(options_.plcHost) + "/" + did.String();
  } else if (did.Method() == "web") {
    auto webURL = DidWebURL(did);
    if (!webURL) return Wrap(context, webURL.error());
    url = *webURL;
  } else {
    return Fail(ErrorKind::InvalidInput,
                context + ": unsupported DID method " + std::string(did.Method()));
  }
  auto response = http_->Get(url, options_.maxDocumentBytes, cancelled);
  if (!response) {
    // A cancelled request also ends without a response but says nothing about the network, so it
    // is not counted.
    if (noAnswer) *noAnswer = !IsCancelled(cancelled);
    return Wrap(context, response.error());
  }
  if (response->status == 404) {
    return Fail(ErrorKind::NotFound, context + ": DID not found (" + url + ")");
  }
  // Same kind as a 404, so callers tell a deactivated DID from an unknown one only by the message.
  if (response->status == 410) {
    return Fail(ErrorKind::NotFound, context + ": DID is deactivated (" + url + ")");
  }
  if (!response->Success()) {
    return Fail(ErrorKindOfHttpStatus(response->status),
                context + ": HTTP " + std::to_string(response->status) + " from " + url);
  }
  auto identity = ParseDIDDocument(did, response->body);
  if (!identity) return Wrap(context, identity.error());
  return identity;
}

Directory DefaultDirectory(const std::string& plcHost, std::chrono::milliseconds requestTimeout,
                           const std::string& handleResolver, std::shared_ptr<TxtResolver> txt) {
  DirectoryOptions options;
  // An empty host leaves the default that DirectoryOptions already holds.
  if (!plcHost.empty()) options.plcHost = plcHost;
  options.handleResolver = handleResolver;
  HttpOptions http;
  http.totalTimeout = requestTimeout;
  // The condition is evaluated before the move, so `txt` is tested while it still holds its
  // pointer.
  return Directory(NewCurlHttpClient(http), txt ? std::move(txt) : NewSystemTxtResolver(),
                   std::move(options));
}

}  // namespace kelpo::atproto

// The identity directory: resolves handles to DIDs (DNS TXT, then HTTPS
// well-known), DIDs to DID documents (PLC directory, did:web), and checks that
// a handle and a DID document name each other.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/identity/crypto.h"
#include "atproto/identity/dns.h"
#include "atproto/net/http.h"
#include "atproto/identity/syntax.h"
#include "core/error.h"

namespace kelpo::atproto {

inline constexpr std::string_view kDefaultPlcHost = "https://plc.directory";
// How long one identity request (DID document, well-known, PLC) may take at most.
inline constexpr std::chrono::seconds kDefaultIdentityTimeout{30};

struct Service {
  std::string id;
  std::string type;
  std::string endpoint;
};

struct VerificationMethod {
  std::string id;
  std::string type;
  std::string controller;
  std::string publicKeyMultibase;
};

struct Identity {
  DID did;
  // The verified handle, or "handle.invalid" when the document claims none or
  // the claimed one does not resolve back to this DID.
  Handle handle;
  std::vector<std::string> alsoKnownAs;
  std::vector<Service> services;
  std::vector<VerificationMethod> verificationMethods;
  // The DID document's text as it was read (what a backup keeps).
  std::string document;

  // The endpoint URL of the service with id "#<name>" or "<did>#<name>";
  // empty when there is none or its URL is not an http(s) URL with a host.
  std::string GetServiceEndpoint(std::string_view name) const;
  // The first "at://<handle>" entry of alsoKnownAs holding a valid handle.
  std::optional<Handle> DeclaredHandle() const;
  // The "#atproto" verification method (id "#atproto" or "<did>#atproto", controller the
  // DID when given), or nullptr.
  const VerificationMethod* AtprotoMethod() const;
  // The key of the "#atproto" verification method, in the Multikey or a legacy form.
  Result<PublicKey> SigningKey() const;
};

// What each way of resolving a handle answered, asked separately.
struct HandleAnswers {
  std::string handle;  // normalised
  Result<DID> dns;
  Result<DID> https;
  std::optional<Result<DID>> resolver;  // asked only when a resolver is configured
};

// Reads a DID document; its "id" must equal `did`. The handle is left as
// "handle.invalid".
Result<Identity> ParseDIDDocument(const DID& did, std::string_view body);

struct DirectoryOptions {
  // Base URL of the PLC directory; a bare host name means https.
  std::string plcHost = std::string(kDefaultPlcHost);
  // Where a handle's well-known DID is fetched; unset means
  // https://<handle>/.well-known/atproto-did.
  std::function<std::string(const Handle&)> wellKnownURL;
  // An XRPC service asked with com.atproto.identity.resolveHandle when neither DNS nor
  // HTTPS resolves a handle; empty: none.
  std::string handleResolver;
  size_t maxDocumentBytes = 1 << 20;
  size_t maxAuditLogBytes = 4 << 20;
  size_t maxWellKnownBytes = 10 << 10;
};

class Directory {
 public:
  Directory(std::shared_ptr<HttpClient> http, std::shared_ptr<TxtResolver> txt,
            DirectoryOptions options = {});

  // A handle is resolved, and must be claimed by its DID's document; a DID's
  // claimed handle is kept only when it resolves back to the DID.
  // A lookup's error has the kind of what answered: a handle that every way (DNS, HTTPS,
  // the resolver service) says nothing about is NotFound (also when the handle's domain
  // does not resolve while the name server answers), Unreachable when a way got no answer.
  Result<Identity> LookupIdentifier(const AtIdentifier& id, const CancelFn& cancelled);
  // LookupIdentifier for the account a user named: a handle that no account has fails
  // with "no account has the handle <handle>: DNS: <answer>; HTTPS: <answer>[; resolver:
  // <answer>]" instead of "resolving handle <handle>: ...".
  Result<Identity> LookupAccount(const AtIdentifier& id, const CancelFn& cancelled);
  Result<Identity> LookupHandle(const Handle& handle, const CancelFn& cancelled);
  Result<Identity> LookupDID(const DID& did, const CancelFn& cancelled);

  // Handle to DID: DNS TXT at _atproto.<handle> first, then HTTPS well-known.
  Result<DID> ResolveHandle(const Handle& handle, const CancelFn& cancelled);
  // The DID document alone, its handle not verified. `noAnswer`, when given, is set
  // when the request got no answer at all (the network is unreachable).
  Result<Identity> ResolveDID(const DID& did, const CancelFn& cancelled, bool* noAnswer = nullptr);
  // DNS, HTTPS and the resolver service (when configured), each asked.
  HandleAnswers ResolveHandleEachWay(const Handle& handle, const CancelFn& cancelled);
  // The PLC directory's operation log of a did:plc (<plc>/<did>/log/audit), as JSON text.
  Result<std::string> FetchPlcAuditLog(const DID& did, const CancelFn& cancelled);

 private:
  enum class HandleWording { Resolving, Account };
  Result<Identity> LookupHandle(const Handle& handle, const CancelFn& cancelled,
                                HandleWording wording);
  Result<DID> ResolveHandle(const Handle& handle, const CancelFn& cancelled,
                            HandleWording wording);
  // `conflict` is set when several different DIDs are published, which
  // settles the lookup as failed.
  Result<DID> ResolveHandleDNS(const std::string& handle, bool& conflict);
  Result<DID> ResolveHandleHTTPS(const Handle& handle, const CancelFn& cancelled);
  Result<DID> ResolveHandleResolver(const Handle& handle, const CancelFn& cancelled);

  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<TxtResolver> txt_;
  DirectoryOptions options_;
};

// The directory the program uses: libcurl, the system resolver, the PLC
// directory at `plcHost` (empty for the default) and the handle resolver service
// `handleResolver` (empty for none); each HTTP request ends after
// `requestTimeout` at most ("... no complete answer within <n> s"; 0: no
// deadline). TXT records are asked of `txt` when given. A fresh one per fetch keeps nothing
// between fetches.
Directory DefaultDirectory(const std::string& plcHost = "",
                           std::chrono::milliseconds requestTimeout = kDefaultIdentityTimeout,
                           const std::string& handleResolver = "",
                           std::shared_ptr<TxtResolver> txt = nullptr);

}  // namespace kelpo::atproto

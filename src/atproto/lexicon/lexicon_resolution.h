// Finding the published document of an NSID over the network. The NSID's authority (the NSID
// without its name, its domain order reversed) names a DNS TXT record,
// "_lexicon.<authority reversed>", holding "did=<DID>"; that account's repository holds the
// document as the record com.atproto.lexicon.schema/<nsid>, fetched with
// com.atproto.sync.getRecord as a CAR of the signed commit, the tree nodes on the way to the
// record and the record itself. Nothing of it is believed before the commit's signature
// verifies with the account's key, the commit names the account, the tree leads from the
// commit to the record's CID and the record's id is the NSID.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/identity/crypto.h"
#include "atproto/identity/dns.h"
#include "atproto/identity/identity.h"
#include "atproto/net/http.h"
#include "core/error.h"

namespace kelpo::atproto {

inline constexpr std::string_view kLexiconSchemaCollection = "com.atproto.lexicon.schema";
// A getRecord answer holds one document (at most kMaxLexiconBytes as JSON, less as CBOR), the
// commit and a few tree nodes: this leaves ample room.
inline constexpr size_t kMaxSchemaRecordCarBytes = 4 << 20;

// "app.bsky.feed.post" -> "_lexicon.feed.bsky.app". Errors: "not a valid NSID: <nsid>".
Result<std::string> LexiconAuthorityName(std::string_view nsid);

// The DID the TXT values at the authority name publish ("did=<DID>"); nothing when no value
// starts with "did=". Errors: "<value>: not a valid DID" (a value beyond 80 bytes cut there,
// with "..."), "several DIDs: <a>, <b>".
Result<std::optional<DID>> LexiconAuthorityDid(const std::vector<std::string>& values);

struct VerifiedSchemaRecord {
  Cid cid;           // the record's
  std::string rev;   // the commit's revision
  std::string text;  // the document, as JSON (the record's members, "$type" included)
};

// Checks a getRecord answer for the document of `nsid` in the repository of `did`, signed
// with `key`. Errors: "not a CAR: ...", "the commit block is missing", "the commit names
// <did>", the signature's error, "the proof does not reach the record: ...", "the
// repository has no record <path>", "the record block is missing", "the record is no
// lexicon document: ...", "the record's id is <id>".
Result<VerifiedSchemaRecord> VerifySchemaRecord(std::span<const uint8_t> car, const DID& did,
                                                const PublicKey& key, std::string_view nsid);

struct ResolvedLexicon {
  std::string nsid;
  DID did;
  std::string uri;  // at://<did>/com.atproto.lexicon.schema/<nsid>
  VerifiedSchemaRecord record;
};

// Remembers what it found (each authority's DID, each account's document) for its life, so
// that the documents of one namespace cost one TXT lookup and one DID document; failures are
// asked again. One caller at a time.
class LexiconResolver {
 public:
  // TXT records through `txt`, the account's document through `directory`, getRecord through
  // `http` (whose deadline the caller sets).
  LexiconResolver(std::shared_ptr<TxtResolver> txt, Directory directory,
                  std::shared_ptr<HttpClient> http)
      : txt_(std::move(txt)), directory_(std::move(directory)), http_(std::move(http)) {}

  // The account that publishes the lexicons of `nsid`'s authority; nothing when its
  // _lexicon record holds no DID or does not exist. Errors: "_lexicon.<...>: ..." (the
  // lookup's own errors name the name), Unreachable when no name server answered.
  Result<std::optional<DID>> AuthorityDid(const std::string& nsid);
  // The verified document of `nsid` from the repository of `did`. Errors name the step:
  // "<did>: ...", "<did>: no PDS in its DID document", "getRecord <uri>: ...", "<uri>: <what
  // VerifySchemaRecord found>".
  Result<ResolvedLexicon> FetchDocument(const std::string& nsid, const DID& did,
                                        const CancelFn& cancelled);
  // Both: nothing when the authority publishes no DID.
  Result<std::optional<ResolvedLexicon>> Resolve(const std::string& nsid, const CancelFn& cancelled);

 private:
  std::shared_ptr<TxtResolver> txt_;
  Directory directory_;
  std::shared_ptr<HttpClient> http_;
  std::map<std::string, std::optional<DID>, std::less<>> authorities_;  // by TXT name
  std::map<std::string, Identity, std::less<>> identities_;              // by DID
};

}  // namespace kelpo::atproto

// Resolving and verifying published lexicon documents.
#include "atproto/lexicon/lexicon_resolution.h"

#include <nlohmann/json.hpp>

#include "atproto/encoding/data_model_json.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "atproto/net/xrpc.h"
#include "atproto/repo/car.h"
#include "atproto/repo/mst_tree.h"
#include "atproto/repo/repo.h"

namespace kelpo::atproto {

// Finds the published document of an NSID and checks that it belongs to the publishing account.
// Resolve first turns the NSID into a TXT name and the TXT values into a DID, then fetches the
// record from that account's server and hands the answer to VerifySchemaRecord. The free functions
// keep no state and use no network; LexiconResolver adds the requests and two caches, one keyed by
// TXT name and one by DID, which are filled only after a step succeeds.
Result<std::string> LexiconAuthorityName(std::string_view nsid) {
  auto parsed = ParseNSID(nsid);
  if (!parsed) return Fail(ErrorKind::InvalidInput, "not a valid NSID: " + std::string(nsid));
  const std::string authority = parsed->Authority();  // "app.bsky.feed"
  std::string name = "_lexicon";
  size_t end = authority.size();
  while (true) {
    // Labels are taken from the right: for "app.bsky.feed", end starts at 13 and the dot found is
    // at 8, so "feed" is added, then "bsky" with end at 8, then "app" when no dot is left.
    const size_t dot = authority.rfind('.', end - 1);
    const size_t start = dot == std::string::npos ? 0 : dot + 1;
    name += '.';
    name.append(authority, start, end - start);
    if (dot == std::string::npos) break;
    end = dot;
  }
  return name;
}

Result<std::optional<DID>> LexiconAuthorityDid(const std::vector<std::string>& values) {
  std::optional<DID> found;
  for (const auto& value : values) {
    if (!value.starts_with("did=")) continue;
    auto did = ParseDID(value.substr(4));
    if (!did) {
      // A record's text is anyone's: quoted only so far.
      constexpr size_t kQuoted = 80;
      const std::string shown = value.size() > kQuoted ? value.substr(0, kQuoted) + "..." : value;
      return Fail(ErrorKind::CheckFailed, shown + ": not a valid DID");
    }
    // The same DID published twice is no conflict; only a different one is refused, as nothing
    // here could choose between them.
    if (found && !(*found == *did)) {
      return Fail(ErrorKind::CheckFailed, "several DIDs: " + found->String() + ", " + did->String());
    }
    found = std::move(*did);
  }
  return found;
}

Result<VerifiedSchemaRecord> VerifySchemaRecord(std::span<const uint8_t> car, const DID& did,
                                                const PublicKey& key, std::string_view nsid) {
  auto index = CarIndex::Build(car);
  if (!index) return Fail(ErrorKind::CheckFailed, "not a CAR: " + index.error().message);
  if (index->Roots().empty()) return Fail(ErrorKind::CheckFailed, "the CAR names no commit");
  const Cid& commitCid = index->Roots().front();
  auto commitBlock = index->FindBlock(commitCid.Bytes());
  if (!commitBlock) return Fail(ErrorKind::CheckFailed, "the commit block is missing");
  auto commit = DecodeCommit(*commitBlock);
  if (!commit) return Fail(ErrorKind::CheckFailed, "commit: " + commit.error().message);
  // The signature shows only which key signed, and one key may serve several accounts, so this
  // ties the commit to the account asked for.
  if (commit->did != did.String()) {
    return Fail(ErrorKind::CheckFailed, "the commit names " + commit->did);
  }
  // The signature covers the commit block, and so commit->data, the root from which the tree is
  // searched below.
  if (auto ok = VerifyCommitSignature(*commitBlock, key); !ok) {
    return Fail(ErrorKind::CheckFailed, ok.error().message);
  }
  const std::string path = std::string(kLexiconSchemaCollection) + "/" + std::string(nsid);
  MstTree tree(commit->data, *index);
  auto value = tree.Get(path);
  // An error means the lookup could not be finished; a finished lookup that lacks the path gives
  // an empty value, which becomes NotFound below.
  if (!value) {
    return Fail(ErrorKind::CheckFailed, "the proof does not reach the record: " + value.error().message);
  }
  if (!*value) return Fail(ErrorKind::NotFound, "the repository has no record " + path);
  auto recordBlock = index->FindBlock((*value)->Bytes());
  if (!recordBlock) return Fail(ErrorKind::CheckFailed, "the record block is missing");
  auto text = RecordToJson(*recordBlock);
  if (!text) return Fail(ErrorKind::CheckFailed, "the record: " + text.error().message);
  auto doc = ParseLexiconDocument(*text);
  if (!doc) {
    return Fail(ErrorKind::CheckFailed, "the record is no lexicon document: " + doc.error().message);
  }
  // The tree proves only where the record is stored; its own id could still name another lexicon.
  if ((*doc)->id != nsid) return Fail(ErrorKind::CheckFailed, "the record's id is " + (*doc)->id);
  return VerifiedSchemaRecord{**value, commit->rev, std::move(*text)};
}

Result<std::optional<DID>> LexiconResolver::AuthorityDid(const std::string& nsid) {
  auto name = LexiconAuthorityName(nsid);
  if (!name) return std::unexpected(name.error());
  if (auto it = authorities_.find(*name); it != authorities_.end()) return it->second;
  auto values = txt_->LookupTXT(*name);
  if (!values) return std::unexpected(values.error());
  auto did = LexiconAuthorityDid(*values);
  if (!did) return Wrap(*name, did.error());
  // An empty answer is stored too, so an authority without a DID is not looked up again by this
  // resolver. With the TXT name as key, "app.bsky.feed.post" and "app.bsky.feed.like" share one
  // entry.
  authorities_.emplace(*name, *did);
  return did;
}

Result<std::optional<ResolvedLexicon>> LexiconResolver::Resolve(const std::string& nsid,
                                                                const CancelFn& cancelled) {
  auto did = AuthorityDid(nsid);
  if (!did) return std::unexpected(did.error());
  // An authority without a DID is an ordinary empty result, not an error, so callers must test
  // both the Result and the optional inside it.
  if (!*did) return std::optional<ResolvedLexicon>();
  auto found = FetchDocument(nsid, **did, cancelled);
  if (!found) return std::unexpected(found.error());
  return std::optional<ResolvedLexicon>(std::move(*found));
}

Result<ResolvedLexicon> LexiconResolver::FetchDocument(const std::string& nsid, const DID& did,
                                                       const CancelFn& cancelled) {
  auto known = identities_.find(did.String());
  if (known == identities_.end()) {
    auto identity = directory_.ResolveDID(did, cancelled);
    if (!identity) return Wrap(did.String(), identity.error());
    known = identities_.emplace(did.String(), std::move(*identity)).first;
  }
  const Identity* identity = &known->second;
  const std::string pds = identity->GetServiceEndpoint("atproto_pds");
  if (pds.empty()) return Fail(ErrorKind::NotFound, did.String() + ": no PDS in its DID document");
  // The key is read before the request, so an account without a usable one costs no download.
  auto key = identity->SigningKey();
  if (!key) return Wrap(did.String(), key.error());

  ResolvedLexicon out;
  out.nsid = nsid;
  out.did = did;
  out.uri = "at://" + out.did.String() + "/" + std::string(kLexiconSchemaCollection) + "/" + nsid;
  XrpcClient xrpc(pds, http_);
  auto car = xrpc.Query("com.atproto.sync.getRecord",
                        {{"did", out.did.String()},
                         {"collection", std::string(kLexiconSchemaCollection)},
                         {"rkey", nsid}},
                        cancelled, kMaxSchemaRecordCarBytes);
  if (!car) return Wrap("getRecord " + out.uri, car.error());
  auto record = VerifySchemaRecord(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(car->data()), car->size()), out.did,
      *key, nsid);
  if (!record) return Wrap(out.uri, record.error());
  out.record = std::move(*record);
  return out;
}

}  // namespace kelpo::atproto

// Full verification of a loaded repository: the commit names the expected account, its
// signature verifies with the account's key, and the Merkle search tree is the one its
// keys determine (each key at the layer its hash gives, keys sorted and unique, no empty
// node but the root of an empty repository, every record block present). The outcome is
// a value with one plain line for people and a JSON object for scripts.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "atproto/identity/crypto.h"
#include "atproto/repo/repo.h"
#include "core/error.h"

namespace kelpo {
class ThreadPool;
}

namespace kelpo::atproto {

// The MST layer of a key: leading zero bits of SHA-256(key), counted two at a time.
int KeyLayer(std::string_view key);
// Bytes `a` and `b` share at the start.
size_t CommonPrefixLength(std::string_view a, std::string_view b);

struct TreeCounts {
  size_t records = 0;
  size_t nodes = 0;
};

// Walks the tree from the commit's `data` link and checks its shape; the error names
// the first fault found ("key \"...\" is at layer 1, its hash gives layer 0", ...).
// The keys' hashes and the record blocks are looked up on `pool`'s threads when given; the
// outcome is the same as on one thread.
Result<TreeCounts> VerifyTree(const Repository& repo, ThreadPool* pool = nullptr);

enum class SignatureStatus { Valid, Invalid, NotChecked };

// What verification found. `signatureDetail` says why a signature is invalid or was
// not checked; `offline` marks a signature not checked because the network did not
// answer.
struct RepoVerification {
  std::string did;                  // the commit's did
  std::optional<std::string> expectedDid;  // the account asked for, when one was
  SignatureStatus signature = SignatureStatus::NotChecked;
  std::string signatureDetail;
  bool offline = false;
  std::string key;  // the did:key the signature was checked with
  std::optional<std::string> treeError;
  size_t records = 0;
  size_t blocks = 0;

  bool DidMatches() const { return !expectedDid || *expectedDid == did; }
  bool TreeValid() const { return !treeError; }
  // Everything verified, the signature included.
  bool Verified() const {
    return DidMatches() && TreeValid() && signature == SignatureStatus::Valid;
  }
  // Something verified as wrong (a signature not checked is not a fault).
  bool Failed() const {
    return !DidMatches() || !TreeValid() || signature == SignatureStatus::Invalid;
  }
  // "signature valid (secp256k1 key did:key:z...); tree valid; 4 records, 9 blocks", or
  // each fault named in its place.
  std::string Line() const;
  // {"verified", "did", "expectedDid"?, "didMatches", "signature": {"status", "key"?,
  //  "detail"?}, "tree": {"valid", "error"?}, "records", "blocks"}
  nlohmann::ordered_json Json() const;
};

// Where the account's key comes from: a key, or the reason there is none.
struct SigningKeySource {
  std::optional<PublicKey> key;
  std::string unavailable;  // why there is no key (when `key` is empty)
  bool offline = false;     // the network did not answer
};

// Verifies `repo` as the repository of `expectedDid` (when given) with the key in `source`.
RepoVerification VerifyRepository(const Repository& repo,
                                  const std::optional<std::string>& expectedDid,
                                  const SigningKeySource& source, ThreadPool* pool = nullptr);

}  // namespace kelpo::atproto

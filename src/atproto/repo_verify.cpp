// Repository verification: the tree walk with its shape checks, the commit's did and
// signature, and the outcome's texts.
#include "atproto/repo_verify.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <bit>
#include <vector>

#include "atproto/cbor.h"
#include "atproto/mst_node.h"

namespace kelpo::atproto {
namespace {

// Checks a loaded repository and reports the outcome as data, as a line of text or as JSON.
// VerifyRepository is the entry: it tests the commit signature if a key is at hand, then has
// VerifyTree walk the search tree, and records both results side by side, so one failing does not
// hide the other. The walk rebuilds each key from its compressed form and compares order, prefix
// lengths and hash-derived layers with what the nodes claim. It stops at the first fault, whose
// text becomes the tree error.
std::string CidText(std::span<const uint8_t> bytes) {
  auto cid = Cid::FromBytes(bytes);
  return cid ? cid->String() : std::string("<invalid cid>");
}

// A key as JSON text, so that odd bytes show escaped and quoted.
std::string Quoted(std::string_view key) {
  // The replace handler matters because the default one throws on invalid UTF-8, and a key quoted
  // in an error may hold such bytes. The true argument escapes non-ASCII characters.
  return nlohmann::json(std::string(key)).dump(-1, ' ', true,
                                               nlohmann::json::error_handler_t::replace);
}

std::string_view StatusName(SignatureStatus s) {
  switch (s) {
    case SignatureStatus::Valid:
      return "valid";
    case SignatureStatus::Invalid:
      return "invalid";
    case SignatureStatus::NotChecked:
      break;
  }
  return "not checked";
}


// SHA-256 for many short keys: the digest is fetched once and one context reused, which
// the one-shot SHA256() does not do (it looks the algorithm up on every call).
class KeyHasher {
 public:
  // Either call may return null. That is not reported here; Layer tests both pointers and falls
  // back to the one-shot hash.
  KeyHasher() : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}
  ~KeyHasher() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  KeyHasher(const KeyHasher&) = delete;
  KeyHasher& operator=(const KeyHasher&) = delete;

  int Layer(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Initializing again for each key resets the context, so nothing of the previous key enters
    // the digest.
    if (!md_ || !ctx_ || EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 ||
        EVP_DigestUpdate(ctx_, key.data(), key.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, digest, nullptr) != 1) {
      SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    }
    return LayerOfDigest(digest);
  }

  static int LayerOfDigest(const unsigned char* digest);

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

// The layer is the number of leading zero bits halved and rounded down, that is, the count of
// leading zero 2-bit groups. A digest starting 00 1f has 8 + 3 = 11 zero bits and gives layer 5.
int KeyHasher::LayerOfDigest(const unsigned char* digest) {
  int zeros = 0;
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    const unsigned char byte = digest[i];
    if (byte == 0) {
      zeros += 8;
      continue;
    }
    zeros += std::countl_zero(byte);
    break;
  }
  return zeros / 2;
}

}  // namespace

int KeyLayer(std::string_view key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  return KeyHasher::LayerOfDigest(digest);
}

// Counts equal leading bytes, not characters, and stops at the end of the shorter text: "abc" and
// "abd" give 2, and an empty text gives 0.
size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Iterative in-order walk; each frame is one node with its layer and the index of its
// next entry. A node's layer is its parent's less one; the root's is its first key's.
Result<TreeCounts> VerifyTree(const Repository& repo) {
  struct Frame {
    MstNodeView node;
    int layer = 0;
    size_t next = 0;
    std::string key;  // the previous key within this node
  };
  std::vector<Frame> stack;
  // Counts the frames in use. It can be less than stack.size(), because finished frames stay in
  // the vector to be filled again.
  size_t depth = 0;
  TreeCounts counts;
  KeyHasher hasher;
  std::string previous;  // the previous key of the whole walk
  bool any = false;

  // Decodes the node at `link` into the frame at `depth` and enters it, then its left
  // subtrees down to the bottom.
  auto enter = [&](std::span<const uint8_t> link, int layer, bool root) -> Result<void> {
    while (!link.empty()) {
      auto block = repo.GetBlock(*Cid::FromBytes(link));
      if (!block) return Fail("MST node block not found: " + CidText(link));
      if (depth == stack.size()) stack.emplace_back();
      // Taken after the stack has grown, since growing may move the frames. The slot may have
      // served an earlier node, hence the resets below.
      Frame& frame = stack[depth];
      frame.next = 0;
      frame.key.clear();
      if (auto node = DecodeMstNode(*block, frame.node); !node) {
        return Wrap("malformed MST node " + CidText(link), node.error());
      }
      ++counts.nodes;
      const MstNodeView& node = frame.node;
      // A node without entries is allowed below the root if it has a left subtree: it bridges a
      // layer at which no key falls. With neither it is an error, except as the root of an empty
      // repository.
      if (node.entries.empty()) {
        if (node.left.empty()) {
          if (root) return {};  // the empty repository
          return Fail("empty MST node " + CidText(link));
        }
        if (root) return Fail("the root MST node " + CidText(link) + " has no entries");
      }
      if (root) {
        if (node.entries.empty()) return Fail("the root MST node has no entries");
        // The first suffix can stand for the whole key because a first entry must have prefix
        // length 0. If it has not, the walk rejects it later, as the previous key in its node is
        // then empty.
        layer = hasher.Layer(AsText(node.entries.front().suffix));
        root = false;
      }
      // Each step to the left lowers the layer by one, so this test also bounds the descent.
      if (layer < 0) return Fail("MST node " + CidText(link) + " is below layer 0");
      frame.layer = layer;
      ++depth;
      link = node.left;
      --layer;
    }
    return {};
  };

  const Cid& data = repo.GetCommit().data;
  if (!repo.GetBlock(data)) return Fail("the commit's data " + data.String() + " is not in the repository");
  if (auto r = enter(data.Bytes(), 0, true); !r) return std::unexpected(r.error());
  while (depth > 0) {
    Frame& frame = stack[depth - 1];
    // A node is left once its last entry and that entry's subtree are done. One without entries
    // goes as soon as its left subtree is finished.
    if (frame.next == frame.node.entries.size()) {
      --depth;
      continue;
    }
    const MstEntryView& e = frame.node.entries[frame.next];
    // Has to come before the substr below, which throws when its start lies past the end of the
    // key.
    if (e.prefix > frame.key.size()) {
      return Fail("MST prefix length " + std::to_string(e.prefix) + " is longer than the previous key");
    }
    // The prefix length must be all the key shares with the one before it in its node.
    const size_t shared =
        e.prefix + CommonPrefixLength(std::string_view(frame.key).substr(e.prefix), AsText(e.suffix));
    // From here the previous key is overwritten, so shared had to be computed first. If that key
    // was "a/bc" and the entry has prefix 2 and suffix "bd", the new key is "a/bd" and shared is
    // 3, which is refused: the entry should have prefix 3 and suffix "d".
    frame.key.resize(static_cast<size_t>(e.prefix));
    frame.key.append(AsText(e.suffix));
    const std::string& key = frame.key;
    if (frame.next > 0 && shared != e.prefix) {
      return Fail("key " + Quoted(key) + " gives prefix length " + std::to_string(e.prefix) +
                  ", it shares " + std::to_string(shared) + " bytes with the key before it");
    }
    // Compares across nodes, so keys of a subtree must fall between the entries around it. Equal
    // keys fail too.
    if (any && !(previous < key)) {
      return Fail("keys out of order: " + Quoted(key) + " after " + Quoted(previous));
    }
    const int layer = hasher.Layer(key);
    if (layer != frame.layer) {
      return Fail("key " + Quoted(key) + " is at layer " + std::to_string(frame.layer) +
                  ", its hash gives layer " + std::to_string(layer));
    }
    // Only the presence of the record's block is tested; its content is not read here.
    if (!repo.GetBlock(*Cid::FromBytes(e.value))) {
      return Fail("record block missing for " + Quoted(key) + " (" + CidText(e.value) + ")");
    }
    previous = key;
    any = true;
    ++counts.records;
    const int below = frame.layer - 1;
    const bool hasLeft = frame.next == 0 && !frame.node.left.empty();
    if (frame.layer == 0 && (!e.tree.empty() || hasLeft)) {
      return Fail("the MST node holding " + Quoted(key) + " is at layer 0 and has a subtree");
    }
    // Copied, and the index advanced, before enter is called, so that the walk resumes at the next
    // entry when the subtree is done. An empty link makes enter return at once.
    auto tree = e.tree;
    ++frame.next;
    // `frame` may move once a deeper frame is added.
    if (auto r = enter(tree, below, false); !r) return std::unexpected(r.error());
  }
  return counts;
}

std::string RepoVerification::Line() const {
  std::string line;
  if (!DidMatches()) {
    // Reading expectedDid here relies on DidMatches() being true when no did was expected.
    line += "commit did " + did + " is not the account's (" + *expectedDid + "); ";
  }
  line += "signature ";
  line += StatusName(signature);
  if (signature == SignatureStatus::Valid) {
    line += " (" + key + ")";
  } else if (signature == SignatureStatus::NotChecked && offline) {
    line += " (offline)";
  }
  // The detail is left out for a valid signature, whereas Json() gives it for any status.
  if (!signatureDetail.empty() && signature != SignatureStatus::Valid) {
    line += ": " + signatureDetail;
  }
  line += treeError ? "; tree invalid: " + *treeError : std::string("; tree valid");
  line += "; " + std::to_string(records) + " records, " + std::to_string(blocks) + " blocks";
  return line;
}

// Members appear in the order they are set here. Optional ones are omitted instead of written as
// null.
nlohmann::ordered_json RepoVerification::Json() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["verified"] = Verified();
  out["did"] = did;
  if (expectedDid) out["expectedDid"] = *expectedDid;
  out["didMatches"] = DidMatches();
  nlohmann::ordered_json sig = nlohmann::ordered_json::object();
  sig["status"] = std::string(StatusName(signature));
  if (!key.empty()) sig["key"] = key;
  if (offline) sig["offline"] = true;
  if (!signatureDetail.empty()) sig["detail"] = signatureDetail;
  out["signature"] = std::move(sig);
  nlohmann::ordered_json tree = nlohmann::ordered_json::object();
  tree["valid"] = TreeValid();
  if (treeError) tree["error"] = *treeError;
  out["tree"] = std::move(tree);
  out["records"] = records;
  out["blocks"] = blocks;
  return out;
}

RepoVerification VerifyRepository(const Repository& repo,
                                  const std::optional<std::string>& expectedDid,
                                  const SigningKeySource& source) {
  RepoVerification v;
  v.did = repo.Did();
  v.expectedDid = expectedDid;
  v.blocks = repo.BlockCount();
  // A provisional count, replaced by the walk's own if the tree holds and kept if it does not.
  v.records = repo.RecordCount();

  if (!source.key) {
    v.signature = SignatureStatus::NotChecked;
    v.signatureDetail = source.unavailable;
    v.offline = source.offline;
  } else {
    v.key = std::string(CurveName(source.key->GetCurve())) + " key " + source.key->DidKey();
    // A missing commit block counts as an invalid signature, not as an unchecked one.
    auto block = repo.GetBlock(repo.CommitCid());
    auto checked = block ? VerifyCommitSignature(*block, *source.key)
                         : Result<void>(Fail("commit block not found"));
    if (checked) {
      v.signature = SignatureStatus::Valid;
    } else {
      v.signature = SignatureStatus::Invalid;
      v.signatureDetail = checked.error().message;
    }
  }

  auto tree = VerifyTree(repo);
  if (tree) {
    v.records = tree->records;
  } else {
    v.treeError = tree.error().message;
  }
  return v;
}

}  // namespace kelpo::atproto

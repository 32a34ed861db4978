// A repository that changes, for tests of live following: signed commits made with a
// test key, the commit events a server would send for them (the minimal proof blocks
// included), the whole repository as a CAR, and event-stream frames of every kind.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/cbor_builder.h"
#include "atproto/encoding/cbor_writer.h"
#include "atproto/repo/mst_node.h"
#include "atproto/repo/mst_proof.h"
#include "atproto/repo/mst_tree.h"
#include "atproto/repo/repo_event.h"
#include "atproto/identity/syntax.h"
#include "atproto/test_signer.h"

namespace kelpo::testing {

using atproto::Cid;
using atproto::CommitEvent;
using atproto::RepoOp;
using atproto::RepoOpAction;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// A fixed test key (P-256) and a second one to forge with.
inline const atproto::testing::TestSigner& FollowKey() {
  // Function-local statics are built once, on first use, so each call returns the same signer.
  static const uint8_t priv[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08, 0x09, 0x0a, 0x0b,
                                   0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                   0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x42};
  static const atproto::testing::TestSigner signer(atproto::Curve::P256, priv);
  return signer;
}
inline const atproto::testing::TestSigner& ForgerKey() {
  // Differs from the FollowKey() bytes in the first byte only, which is enough to make it another
  // key.
  static const uint8_t priv[32] = {0x5a, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x08, 0x09, 0x0a, 0x0b,
                                   0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                   0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x42};
  static const atproto::testing::TestSigner signer(atproto::Curve::P256, priv);
  return signer;
}

// Each Commit edits the tree at data_, stores the new blocks, signs, and then builds the event
// from that stored state. blocks_ also keeps superseded blocks, because undoing a commit may read
// them, while records_ holds just the live paths. Nothing here locks, so an instance must not be
// used from two threads at once.
class LiveRepo {
 public:
  // One change: a record put (created or updated) or, without a record, deleted.
  struct Change {
    std::string path;
    std::optional<json> record;
  };

  explicit LiveRepo(std::string did, uint64_t startMicros = 1700000000000000ull)
      : did_(std::move(did)), micros_(startMicros) {
    // An empty first commit gives the repository a revision and a commit block before any accessor
    // or Car() is used. Its event is dropped.
    Commit({});
  }

  const std::string& Did() const { return did_; }
  const std::string& Rev() const { return rev_; }
  const Cid& Data() const { return data_; }
  const Cid& CommitCid() const { return commitCid_; }
  size_t RecordCount() const { return records_.size(); }

  // Makes a signed commit of `changes` and returns its event (seq 0: the server numbers it).
  // `signer` signs it; another key forges it.
  CommitEvent Commit(const std::vector<Change>& changes,
                     const atproto::testing::TestSigner& signer = FollowKey()) {
    std::vector<RepoOp> ops;
    // Must be opened while data_ still names the previous root, since the changes are applied on
    // top of it.
    atproto::MstTree tree = TreeNow();
    std::vector<Cid> recordCids;
    for (const auto& c : changes) {
      auto old = records_.find(c.path);
      std::optional<Cid> prev;
      // Copied before records_ is overwritten or erased. A path changed twice in one commit sees
      // its own earlier change: a create followed by an update gives a second op whose prev is the
      // first op's CID.
      if (old != records_.end()) prev = old->second;
      if (c.record) {
        Bytes bytes = atproto::EncodeRecordJson(*c.record).value();
        Cid cid = Cid::Sha256(atproto::kCodecDagCbor, bytes);
        blocks_[cid] = bytes;
        recordCids.push_back(cid);
        (void)tree.Put(c.path, cid);
        records_[c.path] = cid;
        // The action follows from whether the path already had a record, not from anything the
        // caller says.
        ops.push_back({prev ? RepoOpAction::Update : RepoOpAction::Create, c.path, cid, prev});
      } else {
        (void)tree.Delete(c.path);
        records_.erase(c.path);
        ops.push_back({RepoOpAction::Delete, c.path, std::nullopt, prev});
      }
    }
    // Saved before data_ moves on; the event needs the root that undoing its operations should
    // lead back to. For the first commit that is the empty tree's root.
    Cid prevData = data_;
    data_ = tree.Root().value();
    // Stored before the proof is built, because the recorder below starts at the new root and
    // reads its nodes from blocks_.
    for (const auto& [cid, bytes] : tree.NewBlocks()) blocks_[cid] = bytes;
    std::string since = rev_;
    // Each commit moves the clock by 1000 microseconds, so revisions rise without reading the real
    // time. From the default start, the first uses 1700000000001000 and the second
    // 1700000000002000.
    micros_ += 1000;
    rev_ = atproto::TID::FromParts(micros_, 0).String();
    // The block contains data_ and rev_, so both must have their new values by now.
    Bytes commitBlock = SignedCommit(signer);
    commitCid_ = Cid::Sha256(atproto::kCodecDagCbor, commitBlock);
    blocks_[commitCid_] = commitBlock;

    // The proof: the new nodes and whatever undoing the operations reads.
    std::set<std::string> wanted;
    auto keep = [&](const Cid& cid) { wanted.insert(cid.String()); };
    std::vector<atproto::testing::Block> carBlocks{{commitCid_, commitBlock}};
    // This tree's block reader notes each block it hands out. Undoing the operations from the new
    // root therefore collects the nodes a receiver needs to do the same.
    atproto::MstTree recorder(data_, [&](const Cid& cid) -> std::optional<std::span<const uint8_t>> {
      auto it = blocks_.find(cid);
      if (it == blocks_.end()) return std::nullopt;
      keep(cid);
      return std::span<const uint8_t>(it->second);
    });
    (void)atproto::InvertRepoOps(recorder, ops);
    for (const auto& [cid, _] : tree.NewBlocks()) keep(cid);
    // The tree was given only the CIDs of the records, not their bytes, so its new blocks cannot
    // include them.
    for (const auto& cid : recordCids) keep(cid);
    for (const auto& text : wanted) {
      Cid cid = Cid::Parse(text).value();
      carBlocks.push_back({cid, blocks_.at(cid)});
    }
    CommitEvent ev;
    ev.repo = did_;
    ev.commit = commitCid_;
    ev.rev = rev_;
    // The first commit has no earlier revision, so `since` stays unset and CommitFrame writes
    // null.
    if (!since.empty()) ev.since = since;
    ev.blocks = atproto::testing::Car(commitCid_, carBlocks);
    ev.ops = ops;
    ev.prevData = prevData;
    ev.time = "2024-01-01T00:00:00.000Z";
    return ev;
  }

  // The whole repository at its current revision.
  Bytes Car() const {
    std::vector<atproto::testing::Block> out{{commitCid_, blocks_.at(commitCid_)}};
    // A stack of tree nodes still to visit, starting at the current root. Only reachable blocks
    // are collected, so deleted records and old nodes in blocks_ are left out; at() throws if a
    // reachable one is absent.
    std::vector<Cid> todo{data_};
    while (!todo.empty()) {
      Cid cid = todo.back();
      todo.pop_back();
      const Bytes& node = blocks_.at(cid);
      out.push_back({cid, node});
      atproto::MstNodeView view;
      (void)atproto::DecodeMstNode(node, view);
      // An empty link means there is no subtree on that side.
      if (!view.left.empty()) todo.push_back(Cid::FromBytes(view.left).value());
      for (const auto& e : view.entries) {
        if (!e.tree.empty()) todo.push_back(Cid::FromBytes(e.tree).value());
        Cid value = Cid::FromBytes(e.value).value();
        out.push_back({value, blocks_.at(value)});
      }
    }
    return atproto::testing::Car(commitCid_, out);
  }

  // The JSON of a post record with `text`.
  static json Post(const std::string& text) {
    return {{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", "2024-01-01T00:00:00.000Z"}};
  }

 private:
  atproto::MstTree TreeNow() const {
    // The spans point into blocks_ itself. Adding entries to an unordered_map does not move
    // existing ones, so Commit can store record blocks while this tree is open.
    return atproto::MstTree(data_, [this](const Cid& cid) -> std::optional<std::span<const uint8_t>> {
      auto it = blocks_.find(cid);
      if (it == blocks_.end()) return std::nullopt;
      return std::span<const uint8_t>(it->second);
    });
  }

  Bytes SignedCommit(const atproto::testing::TestSigner& signer) const {
    // DAG-CBOR orders map keys by length and then by bytes, which puts "sig" between "rev" and
    // "data". With withSig set, this therefore announces six entries and stops after "rev",
    // leaving the caller to write the other four.
    auto unsignedCommit = [&](atproto::CborWriter& w, bool withSig) {
      w.MapHeader(withSig ? 6 : 5);
      w.Text("did");
      w.Text(did_);
      w.Text("rev");
      w.Text(rev_);
      if (withSig) return;
      w.Text("data");
      w.Link(data_);
      w.Text("prev");
      w.Null();
      w.Text("version");
      w.Unsigned(3);
    };
    atproto::CborWriter u;
    unsignedCommit(u, false);
    // The signature covers the five-entry encoding without "sig", so that form has to be finished
    // first.
    Bytes sig = signer.Sign(u.Data());
    atproto::CborWriter s;
    unsignedCommit(s, true);
    s.Text("sig");
    s.Bytes(sig);
    s.Text("data");
    s.Link(data_);
    s.Text("prev");
    s.Null();
    s.Text("version");
    s.Unsigned(3);
    return s.Take();
  }

  std::string did_;
  uint64_t micros_;
  std::string rev_;
  Cid data_ = atproto::EmptyMstRoot();
  Cid commitCid_;
  std::map<std::string, Cid> records_;
  // Holds the empty tree's block from the start, because data_ names it before any commit and the
  // readers look blocks up here.
  std::unordered_map<Cid, Bytes> blocks_{{atproto::EmptyMstRoot(), Bytes{0xa2, 0x61, 0x65, 0x80, 0x61, 0x6c, 0xf6}}};
};

// Event-stream frames: header then body, both canonical DAG-CBOR.
inline Bytes Frame(const json& header, const json& body) {
  // The two encodings follow each other with no length or separator; a reader finds the body where
  // the header's CBOR item ends.
  Bytes out = atproto::EncodeDataModelJson(header).value();
  Bytes b = atproto::EncodeDataModelJson(body).value();
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The data-model form of a CID link; a plain string would be encoded as text.
inline json LinkJson(const Cid& cid) { return {{"$link", cid.String()}}; }

inline Bytes CommitFrame(const CommitEvent& ev) {
  json ops = json::array();
  for (const auto& op : ev.ops) {
    // A delete keeps "cid" as an explicit null, whereas "prev" is left out altogether when there
    // is none.
    json o = {{"action", std::string(atproto::RepoOpActionName(op.action))},
              {"path", op.path},
              {"cid", op.cid ? LinkJson(*op.cid) : json(nullptr)}};
    if (op.prev) o["prev"] = LinkJson(*op.prev);
    ops.push_back(o);
  }
  // `seq` is taken from the event as it stands, so a caller that wants a number other than 0 sets
  // it before framing.
  json body = {{"seq", ev.seq},
               {"rebase", false},
               {"tooBig", ev.tooBig},
               {"repo", ev.repo},
               {"commit", LinkJson(ev.commit)},
               {"rev", ev.rev},
               {"since", ev.since ? json(*ev.since) : json(nullptr)},
               {"blocks", json::binary(ev.blocks)},
               {"ops", ops},
               {"blobs", json::array()},
               {"time", ev.time}};
  if (ev.prevData) body["prevData"] = LinkJson(*ev.prevData);
  return Frame({{"op", 1}, {"t", "#commit"}}, body);
}

inline Bytes SyncFrame(int64_t seq, const std::string& did, const std::string& rev) {
  return Frame({{"op", 1}, {"t", "#sync"}},
               {{"seq", seq}, {"did", did}, {"rev", rev}, {"blocks", json::binary({})},
                {"time", "2024-01-01T00:00:00.000Z"}});
}

inline Bytes IdentityFrame(int64_t seq, const std::string& did, const std::string& handle) {
  return Frame({{"op", 1}, {"t", "#identity"}},
               {{"seq", seq}, {"did", did}, {"handle", handle}, {"time", "2024-01-01T00:00:00.000Z"}});
}

inline Bytes AccountFrame(int64_t seq, const std::string& did, bool active, const std::string& status) {
  json body = {{"seq", seq}, {"did", did}, {"active", active}, {"time", "2024-01-01T00:00:00.000Z"}};
  // An empty status leaves the key out instead of sending an empty string.
  if (!status.empty()) body["status"] = status;
  return Frame({{"op", 1}, {"t", "#account"}}, body);
}

inline Bytes InfoFrame(const std::string& name) {
  return Frame({{"op", 1}, {"t", "#info"}}, {{"name", name}, {"message", "cursor is older than the window"}});
}

inline Bytes ErrorFrameBytes(const std::string& error) {
  // An error frame is marked by op -1 and has no "t" in its header.
  return Frame({{"op", -1}}, {{"error", error}, {"message", "stream ended"}});
}

}  // namespace kelpo::testing

// Lexicon documents published as records: the getRecord answer for the document of an NSID
// (a CAR of the signed commit, the tree nodes down to the record and the record), made from a
// LiveRepo, and the ways a hostile server could tamper with it.
#pragma once

#include <string>
#include <vector>

#include "atproto/repo/car.h"
#include "atproto/repo/repo.h"
#include "support/live_repo.h"

namespace kelpo::testing {

inline constexpr const char* kLexiconAuthorityDid = "did:plc:kelpolexicon222222222222";

// A small record lexicon named `nsid`: objects with a required integer "n" of at most 10.
inline json SchemaDocument(const std::string& nsid) {
  return {{"$type", "com.atproto.lexicon.schema"},
          {"lexicon", 1},
          {"id", nsid},
          {"defs",
           {{"main",
             {{"type", "record"},
              {"key", "any"},
              {"record",
               {{"type", "object"},
                {"required", {"n"}},
                {"properties", {{"n", {{"type", "integer"}, {"maximum", 10}}}}}}}}}}}};
}

// The sections of a CAR (its blocks in file order).
inline std::vector<atproto::testing::Block> CarBlocks(const Bytes& car) {
  auto varint = [&](size_t& pos) {
    uint64_t v = 0;
    for (int shift = 0; pos < car.size(); shift += 7) {
      const uint8_t b = car[pos++];
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  };
  std::vector<atproto::testing::Block> out;
  size_t pos = 0;
  pos += varint(pos);  // the header
  while (pos < car.size()) {
    const size_t length = varint(pos);
    const size_t start = pos;
    size_t p = pos;
    (void)varint(p);  // version
    (void)varint(p);  // codec
    (void)varint(p);  // hash
    const size_t digest = varint(p);
    p += digest;
    Cid cid = Cid::FromBytes(std::span<const uint8_t>(car.data() + start, p - start)).value();
    out.push_back({cid, Bytes(car.begin() + long(p), car.begin() + long(start + length))});
    pos = start + length;
  }
  return out;
}

enum class SchemaTamper {
  None,
  ForgedSignature,  // the commit signed with another key
  MissingNode,      // the tree's root node left out
  OtherRecord,      // the record block replaced by another document (its CID is not the tree's)
  WrongId,          // a record under the NSID whose id is another NSID
  OtherAccount,     // a commit of another account
  NotACar,          // bytes that are no CAR
};

// The getRecord answer for `nsid`'s document in the repository of `did` (a few other
// records beside it, so that the proof has more than one node).
inline Bytes SchemaRecordCar(const std::string& nsid, SchemaTamper tamper = SchemaTamper::None,
                             const std::string& did = kLexiconAuthorityDid) {
  if (tamper == SchemaTamper::NotACar) return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'r'};
  LiveRepo repo(tamper == SchemaTamper::OtherAccount ? std::string("did:plc:kelpootherauthority22222")
                                                     : did);
  std::vector<LiveRepo::Change> fillers;
  for (int i = 0; i < 40; ++i) {
    fillers.push_back({"com.atproto.lexicon.schema/com.example.filler" + std::to_string(i),
                       SchemaDocument("com.example.filler" + std::to_string(i))});
  }
  (void)repo.Commit(fillers);
  json doc = SchemaDocument(tamper == SchemaTamper::WrongId ? "com.example.elsewhere" : nsid);
  CommitEvent ev = repo.Commit({{"com.atproto.lexicon.schema/" + nsid, doc}},
                               tamper == SchemaTamper::ForgedSignature ? ForgerKey() : FollowKey());
  std::vector<atproto::testing::Block> blocks = CarBlocks(ev.blocks);
  const Cid recordCid = ev.ops.front().cid.value();
  if (tamper == SchemaTamper::MissingNode) {
    const Cid root = repo.Data();
    std::erase_if(blocks, [&](const auto& b) { return b.cid == root; });
  }
  if (tamper == SchemaTamper::OtherRecord) {
    json other = SchemaDocument(nsid);
    other["description"] = "not the published one";
    std::erase_if(blocks, [&](const auto& b) { return b.cid == recordCid; });
    blocks.push_back(atproto::testing::MakeBlock(atproto::EncodeRecordJson(other).value()));
  }
  return atproto::testing::Car(ev.commit, blocks);
}

}  // namespace kelpo::testing

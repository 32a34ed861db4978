// Fuzzes a repository as a load checks it: the input is one MST node block. It is
// wrapped in a valid CAR with a commit pointing at it, together with extra blocks cut
// from the rest of the input, so the fuzzer reaches the node and entry checks, and the
// records the tree names. The repository goes through the very walk the program's
// unpack uses (Pds::unpack: every record found, decoded and its path parsed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/repo/repo.h"
#include "data/models/pds.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Varint(Bytes& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void Append(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void LinkItem(Bytes& out, const kelpo::atproto::Cid& cid) {
  out.insert(out.end(), {0xd8, 0x2a, 0x58, static_cast<uint8_t>(cid.Bytes().size() + 1), 0x00});
  Append(out, cid.Bytes());
}

void Section(Bytes& car, const kelpo::atproto::Cid& cid, std::span<const uint8_t> block) {
  Varint(car, cid.Bytes().size() + block.size());
  Append(car, cid.Bytes());
  Append(car, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelpo::atproto::Cid;
  using kelpo::atproto::kCodecDagCbor;
  // Blocks are separated by the byte sequence "\xff\xfe"; the first is the root node.
  std::vector<std::span<const uint8_t>> blocks;
  size_t start = 0;
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] == 0xff && data[i + 1] == 0xfe) {
      blocks.emplace_back(data + start, i - start);
      start = i + 2;
      ++i;
    }
  }
  blocks.emplace_back(data + start, size - start);

  Cid root = Cid::Sha256(kCodecDagCbor, blocks[0]);
  Bytes commit{0xa3, 0x63, 'd', 'i', 'd', 0x6c};
  for (char c : std::string("did:plc:fuzz")) commit.push_back(static_cast<uint8_t>(c));
  commit.insert(commit.end(), {0x64, 'd', 'a', 't', 'a'});
  LinkItem(commit, root);
  commit.insert(commit.end(), {0x67, 'v', 'e', 'r', 's', 'i', 'o', 'n', 0x03});
  Cid commitCid = Cid::Sha256(kCodecDagCbor, commit);

  Bytes car{0x3a, 0xa2, 0x65, 'r', 'o', 'o', 't', 's', 0x81};
  LinkItem(car, commitCid);
  car.insert(car.end(), {0x67, 'v', 'e', 'r', 's', 'i', 'o', 'n', 0x01});
  Section(car, commitCid, commit);
  for (auto block : blocks) Section(car, Cid::Sha256(kCodecDagCbor, block), block);

  auto repo = kelpo::atproto::LoadRepositoryFromCar(std::move(car));
  if (!repo) return 0;
  std::string last;
  auto walk = repo->WalkMst([&](std::string_view path, const Cid&) -> kelpo::Result<void> {
    if (!last.empty() && !(last < path)) std::abort();
    last = path;
    if (!repo->GetRecordCid(path)) std::abort();  // every walked key can be looked up
    return {};
  });
  if (!walk) std::abort();

  auto shared = std::make_shared<const kelpo::atproto::Repository>(std::move(*repo));
  kelpo::Pds pds;
  if (!pds.unpack(shared)) return 0;
  // A repository that unpacks has every listed record, each rendering on demand.
  size_t listed = 0;
  for (const auto& nsid : pds.NSIDStringList()) {
    for (const auto& rkey : pds.GetRecordIdsFor(nsid)) {
      ++listed;
      if (!pds.RecordJson(nsid + "/" + rkey) || !pds.RecordCid(nsid + "/" + rkey)) std::abort();
    }
  }
  if (listed != shared->RecordCount()) std::abort();
  return 0;
}

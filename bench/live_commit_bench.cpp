// The cost of applying one live commit to the snapshot on screen (ApplyFollowedCommit: the
// next snapshot with its collections, key lists, live overlay and changes) against the size
// of the repository: 1,000 to 1,000,000 record keys, one collection holding nearly all of
// them, after 1,000 earlier live commits. It should barely grow with the repository.
//
// "CopyEveryKey" does what deriving a snapshot cost before the key lists were shared: a copy
// of every collection's key list and of the overlay, then the insert; the reference figure.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "atproto/encoding/cid.h"
#include "data/live_snapshot.h"
#include "data/models/pds.h"

namespace {

using kelpo::FollowedCommit;
using kelpo::Pds;

const std::string kLikes = "app.bsky.feed.like";

std::string Rkey(int64_t i) { return "3l" + std::to_string(7000000000000 + i * 2); }

kelpo::atproto::Cid CidOf(int64_t i) {
  const std::string text = "record " + std::to_string(i);
  return kelpo::atproto::Cid::Sha256(0x71, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Built part by part in the record form: a repository of a million records would take the
// benchmark longer to make than to run.
kelpo::RepoSnapshot::Ptr Snapshot(int64_t records) {
  auto pds = std::make_shared<Pds>();
  pds->Did = *kelpo::atproto::ParseDID("did:plc:kelpobench2222222222222222");
  pds->AtId = *kelpo::atproto::ParseAtIdentifier(pds->Did.String());
  std::vector<std::string> likes;
  likes.reserve(static_cast<size_t>(records));
  for (int64_t i = 0; i < records; ++i) likes.push_back(Rkey(i));
  pds->nsidToRecordIds.emplace(kLikes, kelpo::RecordKeys(std::move(likes)));
  pds->nsidToRecordIds.emplace("app.bsky.actor.profile", kelpo::RecordKeys{"self"});
  pds->NSIDs = {*kelpo::atproto::ParseNSID("app.bsky.actor.profile"), *kelpo::atproto::ParseNSID(kLikes)};
  return pds;
}

// One commit creating (or deleting) a like between the existing ones.
FollowedCommit Commit(int64_t n, bool create) {
  FollowedCommit c;
  auto& v = c.verified;
  v.commit.did = "did:plc:kelpobench2222222222222222";
  v.commit.rev = "3lbc2" + std::to_string(1000000 + n) + "a";
  v.commitCid = CidOf(-n - 1);
  v.blocks = std::make_shared<kelpo::atproto::EventBlocks>();
  kelpo::atproto::RepoOp op;
  op.path = kLikes + "/" + "3l" + std::to_string(7000000000000 + 2 * (n % 997) * 101 + 1);
  op.action = create ? kelpo::atproto::RepoOpAction::Create : kelpo::atproto::RepoOpAction::Delete;
  if (create) op.cid = CidOf(n);
  v.ops.push_back(op);
  c.recordJson.push_back(create ? "{\"$type\":\"app.bsky.feed.like\"}" : "");
  return c;
}

void ApplyOneCommit(benchmark::State& state) {
  kelpo::RepoSnapshot::Ptr shown = Snapshot(state.range(0));
  // An hour of following: a thousand live records in the overlay and the changes.
  for (int64_t n = 0; n < 1000; ++n) shown = *kelpo::ApplyFollowedCommit(*shown, Commit(n, true));
  std::vector<FollowedCommit> pair = {Commit(5000, true), Commit(5000, false)};
  size_t i = 0;
  for (auto _ : state) {
    auto next = kelpo::ApplyFollowedCommit(*shown, pair[i++ & 1]);
    if (!next) {
      state.SkipWithError(next.error().message.c_str());
      return;
    }
    shown = std::move(*next);
    benchmark::DoNotOptimize(shown.get());
  }
  state.SetLabel(std::to_string(shown->GetRecordIdsFor(kLikes).size()) + " keys");
}
BENCHMARK(ApplyOneCommit)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void CopyEveryKey(benchmark::State& state) {
  std::unordered_map<std::string, std::vector<std::string>> keys;
  for (int64_t i = 0; i < state.range(0); ++i) keys[kLikes].push_back(Rkey(i));
  keys["app.bsky.actor.profile"] = {"self"};
  std::map<std::string, std::optional<std::string>, std::less<>> overlay;
  for (int64_t n = 0; n < 1000; ++n) overlay[kLikes + "/" + Rkey(n) + "x"] = "{\"$type\":\"app.bsky.feed.like\"}";
  const std::string rkey = "3l7000000000001";
  for (auto _ : state) {
    auto next = keys;
    auto nextOverlay = overlay;
    auto& list = next[kLikes];
    list.insert(std::lower_bound(list.begin(), list.end(), rkey), rkey);
    nextOverlay[kLikes + "/" + rkey] = "{}";
    benchmark::DoNotOptimize(next);
    benchmark::DoNotOptimize(nextOverlay);
  }
}
BENCHMARK(CopyEveryKey)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

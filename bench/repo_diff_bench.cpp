// Comparing two large repositories that differ in a few records: the two-tree walk that skips
// equal subtrees, against a full walk of both trees (every node decoded, every entry merged),
// on repositories already in memory; and the whole step as a download would run it (both
// files indexed with their hashes checked, then compared) against loading one of them.
// Reads the files named by KELPO_BENCH_OLD_CAR and KELPO_BENCH_NEW_CAR; make them with
//   node tools/fixtures/generate-diffs.mjs --bench-pair old.car new.car 100000 10
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atproto/repo/mst_node.h"
#include "atproto/repo/repo.h"
#include "atproto/repo/repo_diff.h"

namespace {

using kelpo::atproto::Cid;
using kelpo::atproto::MstNodeView;
using kelpo::atproto::Repository;

std::vector<uint8_t> ReadEnvFile(const char* name) {
  const char* path = std::getenv(name);
  if (!path || !*path) return {};
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Pair {
  std::vector<uint8_t> before, after;
};

const Pair* BenchPair(benchmark::State& state) {
  static const Pair pair{ReadEnvFile("KELPO_BENCH_OLD_CAR"), ReadEnvFile("KELPO_BENCH_NEW_CAR")};
  if (pair.before.empty() || pair.after.empty()) {
    state.SkipWithError(
        "KELPO_BENCH_OLD_CAR and KELPO_BENCH_NEW_CAR must name two repository files; make them "
        "with node tools/fixtures/generate-diffs.mjs --bench-pair old.car new.car 100000 10");
    return nullptr;
  }
  return &pair;
}

struct Loaded {
  Repository before, after;
};

const Loaded* LoadedPair(benchmark::State& state) {
  const Pair* pair = BenchPair(state);
  if (!pair) return nullptr;
  static const Loaded* loaded = [&]() -> const Loaded* {
    auto before = kelpo::atproto::LoadRepositoryFromCar(std::span<const uint8_t>(pair->before));
    auto after = kelpo::atproto::LoadRepositoryFromCar(std::span<const uint8_t>(pair->after));
    if (!before || !after) return nullptr;
    return new Loaded{std::move(*before), std::move(*after)};
  }();
  if (!loaded) state.SkipWithError("the benchmark files do not load");
  return loaded;
}

// Every entry of a tree in key order, every node decoded: the walk a comparison that does not
// skip would make on each side.
std::vector<std::pair<std::string, std::span<const uint8_t>>> FullWalk(const Repository& repo,
                                                                       size_t& nodes) {
  std::vector<std::pair<std::string, std::span<const uint8_t>>> out;
  out.reserve(repo.RecordCount());
  struct Frame {
    MstNodeView node;
    size_t next = 0;
    std::string key;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::span<const uint8_t> link) {
    while (!link.empty()) {
      auto cid = Cid::FromBytes(link);
      auto block = repo.GetBlock(*cid);
      stack.emplace_back();
      (void)kelpo::atproto::DecodeMstNode(*block, stack.back().node);
      ++nodes;
      link = stack.back().node.left;
    }
  };
  enter(repo.GetCommit().data.Bytes());
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.node.entries.size()) {
      stack.pop_back();
      continue;
    }
    const auto& e = f.node.entries[f.next++];
    f.key.resize(e.prefix);
    f.key.append(reinterpret_cast<const char*>(e.suffix.data()), e.suffix.size());
    out.emplace_back(f.key, e.value);
    enter(e.tree);
  }
  return out;
}

void BM_DiffSkippingEqualSubtrees(benchmark::State& state) {
  const Loaded* loaded = LoadedPair(state);
  if (!loaded) return;
  size_t changes = 0, nodes = 0;
  for (auto _ : state) {
    auto diff = kelpo::atproto::DiffRepositories(loaded->before, loaded->after);
    if (!diff) {
      state.SkipWithError(diff.error().message.c_str());
      return;
    }
    changes = diff->changes.size();
    nodes = diff->nodesRead;
    benchmark::DoNotOptimize(diff->changes.data());
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["nodes_read"] = static_cast<double>(nodes);
  state.counters["records"] = static_cast<double>(loaded->after.RecordCount());
}
BENCHMARK(BM_DiffSkippingEqualSubtrees)->Unit(benchmark::kMicrosecond);

void BM_DiffByFullWalk(benchmark::State& state) {
  const Loaded* loaded = LoadedPair(state);
  if (!loaded) return;
  size_t changes = 0, nodes = 0;
  for (auto _ : state) {
    nodes = 0;
    auto a = FullWalk(loaded->before, nodes);
    auto b = FullWalk(loaded->after, nodes);
    changes = 0;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
        ++changes, ++i;
      } else if (i == a.size() || b[j].first < a[i].first) {
        ++changes, ++j;
      } else {
        if (!std::equal(a[i].second.begin(), a[i].second.end(), b[j].second.begin(),
                        b[j].second.end()))
          ++changes;
        ++i, ++j;
      }
    }
    benchmark::DoNotOptimize(changes);
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["nodes_read"] = static_cast<double>(nodes);
}
BENCHMARK(BM_DiffByFullWalk)->Unit(benchmark::kMicrosecond);

// The comparison a download makes: both files indexed (hashes checked) and compared.
void BM_DiffCarFiles(benchmark::State& state) {
  const Pair* pair = BenchPair(state);
  if (!pair) return;
  for (auto _ : state) {
    auto diff = kelpo::atproto::DiffCars(pair->before, pair->after);
    if (!diff) {
      state.SkipWithError(diff.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(diff->changes.data());
  }
}
BENCHMARK(BM_DiffCarFiles)->Unit(benchmark::kMillisecond);

// For scale: loading the new file alone (index, hashes, full tree walk), no records decoded.
void BM_LoadOneRepository(benchmark::State& state) {
  const Pair* pair = BenchPair(state);
  if (!pair) return;
  for (auto _ : state) {
    auto repo = kelpo::atproto::LoadRepositoryFromCar(std::span<const uint8_t>(pair->after));
    if (!repo) {
      state.SkipWithError(repo.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(repo->RecordCount());
  }
}
BENCHMARK(BM_LoadOneRepository)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

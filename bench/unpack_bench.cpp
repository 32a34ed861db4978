// Unpacking a whole repository: CAR index with hash checks, commit, MST walk
// and every record decoded into its JSON text, which is kept as the snapshot
// keeps it. Reads the CAR named by KELPO_BENCH_CAR; without it, reports a skip.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atproto/repo/car.h"
#include "atproto/encoding/data_model_json.h"
#include "atproto/repo/repo.h"

namespace {

using kelpo::atproto::CarIndex;
using kelpo::atproto::Cid;
using kelpo::atproto::LoadRepositoryFromCar;

// The file is read once, on the first call, and the static vector then serves all three
// benchmarks, so disk time stays out of their loops. A null return means the skip has already been
// reported, and the caller only has to return.
const std::vector<uint8_t>* BenchCar(benchmark::State& state) {
  static const std::vector<uint8_t> car = [] {
    const char* path = std::getenv("KELPO_BENCH_CAR");
    if (!path || !*path) return std::vector<uint8_t>{};
    // A path that cannot be opened yields no bytes, so it ends in the same skip as an unset
    // variable.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  if (car.empty()) {
    state.SkipWithError(
        "KELPO_BENCH_CAR is not set or names an empty file; make one with "
        "node tools/fixtures/generate.mjs --bench <out.car> 100000");
    return nullptr;
  }
  return &car;
}

// Linux gives ru_maxrss in kilobytes, so 512000 becomes 500. It is the high-water mark of the
// whole process and never falls, so it also counts the file held by BenchCar and whatever ran
// earlier.
double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_UnpackRepository(benchmark::State& state) {
  const auto* car = BenchCar(state);
  if (!car) return;
  size_t records = 0;
  for (auto _ : state) {
    // The loader is given a vector of its own to consume, so each iteration needs a fresh copy,
    // made with the clock stopped.
    state.PauseTiming();
    std::vector<uint8_t> copy = *car;
    state.ResumeTiming();
    auto repo = LoadRepositoryFromCar(std::move(copy));
    if (!repo) {
      state.SkipWithError(repo.error().message.c_str());
      return;
    }
    // Declared inside the loop, so freeing the texts and the repository counts towards each
    // iteration's time.
    std::vector<std::string> texts;
    texts.reserve(repo->RecordCount());
    auto walk = repo->ForEachRecord(
        [&](std::string_view, const Cid&, std::string_view json) -> kelpo::Result<void> {
          texts.emplace_back(json);
          return {};
        });
    if (!walk) {
      state.SkipWithError(walk.error().message.c_str());
      return;
    }
    records = texts.size();
    benchmark::DoNotOptimize(texts.data());
  }
  // Totals over all iterations, which the library divides by the elapsed time: 3 iterations of
  // 100000 records count as 300000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * car->size()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["car_mb"] = static_cast<double>(car->size()) / 1e6;
  state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_UnpackRepository)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first stage alone: every block indexed and its SHA-256 checked.
void BM_IndexAndVerifyBlocks(benchmark::State& state) {
  const auto* car = BenchCar(state);
  if (!car) return;
  for (auto _ : state) {
    auto index = CarIndex::Build(*car);
    if (!index) {
      state.SkipWithError(index.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(index->BlockCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * car->size()));
}
BENCHMARK(BM_IndexAndVerifyBlocks)->Unit(benchmark::kMillisecond);

// The last stage alone: records already located, decoded into JSON.
void BM_RecordsToJson(benchmark::State& state) {
  const auto* car = BenchCar(state);
  if (!car) return;
  // Loading and locating happen before the timed loop, leaving only the decoding to be measured.
  auto repo = LoadRepositoryFromCar(*car);
  if (!repo) {
    state.SkipWithError(repo.error().message.c_str());
    return;
  }
  // The spans own no bytes, so repo has to outlive the loop that reads them.
  std::vector<std::span<const uint8_t>> blocks;
  auto walk = repo->WalkMst([&](std::string_view path, const Cid&) -> kelpo::Result<void> {
    auto bytes = repo->GetRecordBytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    blocks.push_back(*bytes);
    return {};
  });
  if (!walk) {
    state.SkipWithError(walk.error().message.c_str());
    return;
  }
  // Throughput here is per byte of encoded record, not per byte of the file as in the other two
  // benchmarks.
  size_t cborBytes = 0;
  for (auto b : blocks) cborBytes += b.size();
  std::string out;
  for (auto _ : state) {
    for (auto b : blocks) {
      // Clearing keeps the string's capacity, so after the largest record the buffer rarely needs
      // to grow and allocation hardly affects the figure.
      out.clear();
      auto r = kelpo::atproto::AppendRecordJson(out, b);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cborBytes));
}
BENCHMARK(BM_RecordsToJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

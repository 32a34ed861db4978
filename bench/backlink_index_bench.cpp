// The backlink index at load time: the checked walk over every record that a load makes, with
// and without reading the references on the way (and with the collections' keys as well),
// the whole load of the file (FromFile, which builds the index), and the index's memory against the CAR's size. Reads the CAR named by
// KELPO_BENCH_CAR (tools/fixtures/generate.mjs --bench); without it, reports a skip.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/thread_pool.h"
#include "data/backlink_index.h"
#include "data/models/repo_snapshot.h"

namespace {

using namespace kelpo;

const char* BenchCar(benchmark::State& state) {
  const char* path = std::getenv("KELPO_BENCH_CAR");
  if (!path || !*path) {
    state.SkipWithError("KELPO_BENCH_CAR is not set; make one with "
                        "node tools/fixtures/generate.mjs --bench <out.car> 100000");
    return nullptr;
  }
  return path;
}

// The CPU time of every thread of the process so far, in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

ThreadPool& Pool() {
  static ThreadPool pool;
  return pool;
}

// The load's record check alone: every record decoded, nothing kept.
void BM_CheckedWalkWithoutIndex(benchmark::State& state) {
  const char* car = BenchCar(state);
  if (!car) return;
  UnpackOptions options;
  options.pool = &Pool();
  auto repo = MapRepositoryFile(car, options);
  if (!repo) return state.SkipWithError(repo.error().message.c_str());
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    atproto::RecordWalk walk = CheckedRecordWalk(options);
    walk.checkOnly = true;
    size_t n = 0;
    auto done = (*repo)->ForEachRecord(
        [&](std::string_view, const atproto::Cid&, std::string_view) -> Result<void> {
          ++n;
          return {};
        },
        walk);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    benchmark::DoNotOptimize(n);
  }
  state.counters["all_threads_cpu_ms"] =
      (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CheckedWalkWithoutIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk reading each record's references into the index on the way (and finishing
// it), nothing else kept: less the walk alone, what the index costs a load.
void BM_CheckedWalkWithIndexOnly(benchmark::State& state) {
  const char* car = BenchCar(state);
  if (!car) return;
  UnpackOptions options;
  options.pool = &Pool();
  auto repo = MapRepositoryFile(car, options);
  if (!repo) return state.SkipWithError(repo.error().message.c_str());
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    atproto::RecordWalk walk = CheckedRecordWalk(options);
    walk.checkOnly = true;
    BacklinkIndex::Builder backlinks((*repo)->RecordCount());
    walk.inspect = [&backlinks](size_t record, std::span<const uint8_t> bytes) {
      backlinks.Scan(static_cast<uint32_t>(record), bytes);
    };
    auto done = (*repo)->ForEachRecord(
        [](std::string_view, const atproto::Cid&, std::string_view) -> Result<void> { return {}; },
        walk);
    if (!done) return state.SkipWithError(done.error().message.c_str());
    auto index = backlinks.Finish();
    benchmark::DoNotOptimize(index);
  }
  state.counters["all_threads_cpu_ms"] =
      (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CheckedWalkWithIndexOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk as a load makes it: the collections' keys and the backlink index.
void BM_IndexRecordsWithBacklinks(benchmark::State& state) {
  const char* car = BenchCar(state);
  if (!car) return;
  UnpackOptions options;
  options.pool = &Pool();
  auto repo = MapRepositoryFile(car, options);
  if (!repo) return state.SkipWithError(repo.error().message.c_str());
  const double carBytes = static_cast<double>(std::filesystem::file_size(car));
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    auto index = IndexRecords(**repo, options);
    if (!index) return state.SkipWithError(index.error().message.c_str());
    state.counters["index_MB"] = static_cast<double>(index->backlinks->MemoryBytes()) / 1e6;
    state.counters["index_x_car"] = static_cast<double>(index->backlinks->MemoryBytes()) / carBytes;

    state.counters["sites"] = static_cast<double>(index->backlinks->SiteCount());
  }
  state.counters["all_threads_cpu_ms"] =
      (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IndexRecordsWithBacklinks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole load of the file as opencar makes it (hashes, tree, records, index, the
// signature check without a directory).
void BM_OpenCar(benchmark::State& state) {
  const char* car = BenchCar(state);
  if (!car) return;
  UnpackOptions options;
  options.pool = &Pool();
  const double cpuBefore = ProcessCpuMs();
  for (auto _ : state) {
    auto snapshot = RepoSnapshot::FromFile(car, options);
    if (!snapshot) return state.SkipWithError(snapshot.error().message.c_str());
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["all_threads_cpu_ms"] =
      (ProcessCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenCar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// ThreadPool: workers that sleep between batches and share out a batch's chunks.
#include "core/thread_pool.h"

#include <sched.h>

#include <algorithm>

namespace kelpo {

namespace {
// Set while a thread runs chunks, so that a nested ParallelFor runs inline instead of waiting
// for a batch that cannot finish.
thread_local bool tInsideBatch = false;
}  // namespace

// Runs a function over [0, n) in chunks that the calling thread and the workers claim from a
// shared counter. ParallelFor keeps the Batch on its own stack, publishes a pointer to it under
// mu_ with a new generation_, and works on it too. It must not leave before busy_ reaches 0, since
// workers still use that pointer. runMu_ admits one published batch at a time, and exceptions are
// held until the batch is over, then rethrown to the caller.
size_t MachineThreadCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the CPUs this thread may run on, which can be fewer than the machine
  // has.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max<size_t>(1, std::thread::hardware_concurrency());
}

ThreadPool::ThreadPool(size_t threads) {
  // The caller of ParallelFor does a share itself, so 4 threads means 3 workers, and 0 or 1 means
  // none.
  const size_t extra = threads > 1 ? threads - 1 : 0;
  workers_.reserve(extra);
  for (size_t i = 0; i < extra; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void ThreadPool::RunChunks(Batch& batch) {
  // The old value is restored at the end, so a nested inline run does not clear the flag for the
  // chunk around it.
  const bool outer = tInsideBatch;
  tInsideBatch = true;
  for (;;) {
    if (batch.failed.load(std::memory_order_relaxed)) break;
    // Each claim is unique to one thread. With n = 10 and grain 4 the chunks are 0-4, 4-8 and
    // 8-10, and a claim of 12 ends the loop.
    const size_t begin = batch.next.fetch_add(batch.grain, std::memory_order_relaxed);
    if (begin >= batch.n) break;
    const size_t end = std::min(batch.n, begin + batch.grain);
    try {
      (*batch.fn)(begin, end);
    } catch (...) {
      std::lock_guard lock(batch.errorMu);
      // The first exception is kept. Chunks already running finish, but threads that see `failed`
      // claim no more.
      if (!batch.error) batch.error = std::current_exception();
      batch.failed = true;
    }
  }
  tInsideBatch = outer;
}

void ThreadPool::WorkerLoop() {
  uint64_t seen = 0;
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock lock(mu_);
      // Comparing generations keeps a worker from running the same batch twice, and lets one that
      // was not yet waiting at the notify still find it.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      batch = batch_;
    }
    RunChunks(*batch);
    {
      std::lock_guard lock(mu_);
      if (--busy_ == 0) done_.notify_all();
    }
  }
}

void ThreadPool::ParallelFor(size_t n, size_t grain, const ChunkFn& fn) {
  ParallelFor(n, grain, fn, {});
}

void ThreadPool::ParallelFor(size_t n, size_t grain, const ChunkFn& fn,
                             const std::function<void()>& alongside) {
  std::exception_ptr alongsideError;
  auto runAlongside = [&] {
    if (!alongside) return;
    // A ParallelFor from inside runs on the caller alone, as one from inside fn does.
    const bool outer = tInsideBatch;
    tInsideBatch = true;
    try {
      alongside();
    } catch (...) {
      // Kept for later, because unwinding here would destroy the Batch while workers use it.
      alongsideError = std::current_exception();
    }
    tInsideBatch = outer;
  };
  if (n == 0) {
    runAlongside();
    if (alongsideError) std::rethrow_exception(alongsideError);
    return;
  }
  grain = std::max<size_t>(1, grain);
  Batch batch;
  batch.fn = &fn;
  batch.n = n;
  batch.grain = grain;
  // A nested call must not reach the locked path: the outer call may hold runMu_ and be waiting
  // for this very chunk.
  if (workers_.empty() || n <= grain || tInsideBatch) {
    runAlongside();
    RunChunks(batch);
  } else {
    std::lock_guard run(runMu_);
    {
      std::lock_guard lock(mu_);
      batch_ = &batch;
      // Every worker is counted, even one that finds no chunk left, because each of them reads the
      // Batch.
      busy_ = workers_.size();
      ++generation_;
    }
    wake_.notify_all();
    runAlongside();
    RunChunks(batch);
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return busy_ == 0; });
    batch_ = nullptr;
  }
  // When both failed, the error from `alongside` wins and the chunk's error is dropped.
  if (alongsideError) std::rethrow_exception(alongsideError);
  if (batch.error) std::rethrow_exception(batch.error);
}

}  // namespace kelpo

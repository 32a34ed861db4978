// ThreadPool: every index covered exactly once whatever the thread count, exceptions passed
// to the caller, nested and concurrent calls completing.
#include "core/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelpo {
namespace {

TEST(ThreadPool, CoversEveryIndexOnceForAnyThreadCountAndGrain) {
  EXPECT_GE(MachineThreadCount(), 1u);
  for (size_t threads : {size_t{1}, size_t{2}, size_t{7}}) {
    ThreadPool pool(threads);
    EXPECT_EQ(pool.Size(), threads);
    // No items, one item, and sizes that the grain does not always divide: 100003 items at a grain
    // of 5000 make 20 full chunks and a last one of 3.
    for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{100003}}) {
      for (size_t grain : {size_t{1}, size_t{64}, size_t{5000}}) {
        // The counters start at zero. They are atomic so that an index wrongly handed to two
        // threads is counted as 2 and does not become a data race.
        std::vector<std::atomic<int>> hits(n);
        pool.ParallelFor(n, grain, [&](size_t begin, size_t end) {
          // A failed assertion returns only from this lambda, not from the test. The indexes of
          // that chunk then stay at 0, so the check after the call fails as well.
          ASSERT_LE(end - begin, grain);
          for (size_t i = begin; i < end; ++i) ++hits[i];
        });
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " " << n << " " << i;
      }
    }
  }
}

TEST(ThreadPool, AnExceptionReachesTheCallerAndThePoolStaysUsable) {
  ThreadPool pool(4);
  // The throw depends on chunks starting at multiples of the grain: with a grain of 10, chunk 500
  // begins at 5000. If the range were cut elsewhere nothing would be thrown and this check would
  // fail.
  EXPECT_THROW(pool.ParallelFor(10000, 10,
                                [](size_t begin, size_t) {
                                  if (begin == 5000) throw std::runtime_error("chunk 500");
                                }),
               std::runtime_error);
  std::atomic<size_t> sum{0};
  // With a grain of 1 each chunk is a single index, so the sum of the begins is 0 + 1 + ... + 99 =
  // 4950. A chunk lost after the earlier exception would lower it.
  pool.ParallelFor(100, 1, [&](size_t begin, size_t) { sum += begin; });
  EXPECT_EQ(sum.load(), 4950u);
}

// Work alongside runs on the calling thread while the workers take the chunks; its
// exception comes after the whole batch is done, and a ParallelFor inside it runs inline.
TEST(ThreadPool, WorkAlongsideRunsOnTheCallerWhileTheChunksAreDone) {
  for (size_t threads : {size_t{1}, size_t{4}}) {
    ThreadPool pool(threads);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> hits(5000);
    std::thread::id ranOn;
    // Neither atomic nor locked, because the nested call that adds to it runs inline on the
    // calling thread. If workers took those chunks, the additions would race.
    size_t inner = 0;
    pool.ParallelFor(
        hits.size(), 16,
        [&](size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) ++hits[i];
        },
        [&] {
          ranOn = std::this_thread::get_id();
          pool.ParallelFor(100, 10, [&](size_t b, size_t e) { inner += e - b; });
        });
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(inner, 100u);
    for (const auto& h : hits) ASSERT_EQ(h.load(), 1);

    std::atomic<size_t> done{0};
    EXPECT_THROW(pool.ParallelFor(
                     1000, 10, [&](size_t b, size_t e) { done += e - b; },
                     [] { throw std::runtime_error("alongside"); }),
                 std::runtime_error);
    // The full count shows that the exception did not cut the batch short: all 100 chunks of 10
    // were done before it reached the caller.
    EXPECT_EQ(done.load(), 1000u);
    bool ran = false;
    // With no indexes there are no chunks, yet the work alongside must still run.
    pool.ParallelFor(0, 1, [](size_t, size_t) {}, [&] { ran = true; });
    EXPECT_TRUE(ran);
  }
}

TEST(ThreadPool, NestedAndConcurrentCallsComplete) {
  ThreadPool pool(4);
  std::atomic<size_t> inner{0};
  // Eight outer chunks on a pool of four, each making a nested call on the same pool. A nested
  // call that only waited for a free worker could wait forever when all are busy in outer chunks.
  // The total is 8 * 100.
  pool.ParallelFor(8, 1, [&](size_t, size_t) {
    pool.ParallelFor(100, 10, [&](size_t b, size_t e) { inner += e - b; });
  });
  EXPECT_EQ(inner.load(), 800u);

  std::atomic<size_t> total{0};
  // Declared after the pool and the total, so the threads are joined before either is destroyed.
  std::vector<std::jthread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (int r = 0; r < 20; ++r) {
        pool.ParallelFor(1000, 7, [&](size_t b, size_t e) { total += e - b; });
      }
    });
  }
  // Destroying a jthread joins it, so all three callers have finished before the total is read: 3
  // callers * 20 rounds * 1000 indexes = 60000.
  callers.clear();
  EXPECT_EQ(total.load(), 60000u);
}

}  // namespace
}  // namespace kelpo

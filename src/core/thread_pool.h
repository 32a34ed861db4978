// ThreadPool: a fixed set of worker threads for splitting one large computation (hashing,
// decoding, checking) into chunks. The caller waits for the whole of it and takes part; each
// chunk writes only its own share of the output, so the result does not depend on the number
// of threads or on the order in which chunks finish.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelpo {

// The number of processors this process may run on (at least 1).
size_t MachineThreadCount();

class ThreadPool {
 public:
  using ChunkFn = std::function<void(size_t begin, size_t end)>;

  // `threads` counts the caller of ParallelFor too: 1 runs everything on the caller.
  explicit ThreadPool(size_t threads = MachineThreadCount());
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  size_t Size() const { return workers_.size() + 1; }

  // Calls fn(begin, end) for consecutive chunks of at most `grain` indexes covering [0, n),
  // on the workers and the calling thread, and returns when every chunk is done. An exception
  // thrown by fn is rethrown here (the first one; the remaining chunks are skipped). Calls
  // from several threads at once take turns; a call from inside fn runs on the caller alone.
  void ParallelFor(size_t n, size_t grain, const ChunkFn& fn);
  // The same, with `alongside` run on the calling thread while the workers start on the
  // chunks; the caller joins them once it returns. An exception from `alongside` is rethrown
  // once every chunk is done (before one from fn).
  void ParallelFor(size_t n, size_t grain, const ChunkFn& fn,
                   const std::function<void()>& alongside);

 private:
  struct Batch {
    const ChunkFn* fn = nullptr;
    size_t n = 0;
    size_t grain = 1;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMu;
  };

  void WorkerLoop();
  static void RunChunks(Batch& batch);

  std::vector<std::jthread> workers_;
  std::mutex runMu_;  // one ParallelFor at a time
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Batch* batch_ = nullptr;
  uint64_t generation_ = 0;
  size_t busy_ = 0;  // workers still inside the current batch
  bool stopping_ = false;
};

}  // namespace kelpo

// The blob workers: an index handed out under a lock, one transfer per worker at a time.
#include "data/blob_fetcher_pool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "data/blob_download.h"

namespace kelpo {

// Runs a batch of transfers and returns once all jobs have an outcome. Workers draw indexes from a
// shared atomic counter and write to separate slots, so results keep the order of the jobs without
// a lock. Events share one mutex, so a slow callback holds up the other workers' events.
std::vector<Result<size_t>> FetchBlobs(const NetworkClients& clients, const atproto::DID& did,
                                       const std::string& endpoint,
                                       const std::vector<BlobJob>& jobs, unsigned parallel,
                                       const atproto::CancelFn& cancelled,
                                       const std::function<void(const BlobPoolEvent&)>& onEvent) {
  std::vector<Result<size_t>> outcomes(jobs.size(), Result<size_t>(size_t{0}));
  std::atomic<size_t> next{0};
  std::mutex mu;
  auto tell = [&](const BlobPoolEvent& event) {
    if (!onEvent) return;
    std::lock_guard lock(mu);
    onEvent(event);
  };
  auto isCancelled = [&] { return cancelled && cancelled(); };

  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      const BlobJob& job = jobs[i];
      // Cancelling does not end the loop: the remaining jobs are still drawn, marked and reported.
      if (isCancelled()) {
        outcomes[i] = atproto::FailCancelled();
      } else {
        uint64_t reported = 0;
        BlobFetch fetch;
        fetch.endpoint = endpoint;
        fetch.destination = job.destination;
        fetch.cancelled = cancelled;
        fetch.progress = [&](uint64_t received) {
          // The count is cumulative, so its growth is told: 100 then 250 gives events of 100 and
          // 150.
          if (received > reported) {
            tell({received - reported, nullptr, nullptr});
            reported = received;
          }
        };
        outcomes[i] = FetchBlobToFile(clients, did, job.cid, fetch);
      }
      tell({0, &job, &outcomes[i]});
    }
  };

  // Eight threads asked for three jobs become three; zero becomes one.
  const unsigned threads =
      static_cast<unsigned>(std::min<size_t>(std::max(1u, parallel), std::max<size_t>(1, jobs.size())));
  std::vector<std::thread> workers;
  // Starts at 1 because the calling thread works too.
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();
  return outcomes;
}

}  // namespace kelpo

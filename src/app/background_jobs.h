// BackgroundJobs: work that runs off the loop's thread (a repository load, a lookup, a
// download), one worker thread per job. A job asks its JobContext whether it has been
// cancelled (between steps, and from curl's transfer callback through CancelFn), reports
// progress, and hands its results to the loop with PostToLoop; widgets and screens are only
// ever touched by closures that run on the loop's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelpo {

// Runs a closure on the loop's thread; App::PostToLoop.
using LoopPoster = std::function<void(std::function<void()>)>;

using JobId = uint64_t;

// What a job's work sees. Thread-safe.
class JobContext {
 public:
  bool Cancelled() const { return cancel_->load(); }
  // A cancellation test to hand to code that takes one (fetches, transfers); it stays valid
  // after the job has ended.
  std::function<bool()> CancelFn() const {
    return [flag = cancel_] { return flag->load(); };
  }
  // Reports progress. Reports are coalesced: the loop sees the latest text, never a backlog.
  void Progress(std::string text);
  // Runs `fn` on the loop's thread, after everything posted before it by this job.
  void PostToLoop(std::function<void()> fn) const { post_(std::move(fn)); }

 private:
  friend class BackgroundJobs;
  struct ProgressState {
    std::mutex mu;
    std::string latest;
    bool posted = false;
  };
  JobContext(std::shared_ptr<std::atomic<bool>> cancel, LoopPoster post,
             std::function<void(const std::string&)> onProgress)
      : cancel_(std::move(cancel)), post_(std::move(post)), onProgress_(std::move(onProgress)) {}

  std::shared_ptr<std::atomic<bool>> cancel_;
  LoopPoster post_;
  std::function<void(const std::string&)> onProgress_;
  std::shared_ptr<ProgressState> progress_ = std::make_shared<ProgressState>();
};

class BackgroundJobs {
 public:
  struct Options {
    std::string name;  // for messages
    // Ctrl-C cancels this job (instead of ending the program) while it runs.
    bool cancelOnInterrupt = false;
    // Runs on the loop's thread with the latest progress text.
    std::function<void(const std::string&)> onProgress;
  };
  using Work = std::function<void(JobContext&)>;

  explicit BackgroundJobs(LoopPoster post) : post_(std::move(post)) {}
  // Cancels every job and waits for their threads.
  ~BackgroundJobs();
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;

  // Starts `work` on a thread of its own. The work hands its results to the loop through
  // the context; the job counts as running until its last posted closure has run.
  JobId Start(Options options, Work work);
  // Asks a job to stop; it ends at its next check. Unknown ids are ignored.
  void Cancel(JobId id);
  // Cancels the jobs started with cancelOnInterrupt; whether there were any.
  bool CancelOnInterrupt();
  bool Running(JobId id) const;
  size_t Count() const;
  // Cancels every job and waits for their threads (the App does this when it ends).
  void StopAll();

 private:
  struct Job {
    Options options;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::thread thread;
  };
  void Reap(JobId id);

  LoopPoster post_;
  mutable std::mutex mu_;
  std::map<JobId, Job> jobs_;
  JobId next_ = 1;
};

}  // namespace kelpo

// BackgroundJobs: one thread per job, progress coalesced, the end handed to the loop.
#include "app/background_jobs.h"

#include <vector>

namespace kelpo {

void JobContext::Progress(std::string text) {
  std::shared_ptr<ProgressState> state = progress_;
  {
    std::lock_guard lock(state->mu);
    state->latest = std::move(text);
    if (state->posted) return;
    state->posted = true;
  }
  post_([state, onProgress = onProgress_] {
    std::string latest;
    {
      std::lock_guard lock(state->mu);
      latest = state->latest;
      state->posted = false;
    }
    if (onProgress) onProgress(latest);
  });
}

BackgroundJobs::~BackgroundJobs() { StopAll(); }

JobId BackgroundJobs::Start(Options options, Work work) {
  std::lock_guard lock(mu_);
  const JobId id = next_++;
  Job& job = jobs_[id];
  job.options = std::move(options);
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  auto context = std::shared_ptr<JobContext>(
      new JobContext(job.cancel, post_, job.options.onProgress));
  job.thread = std::thread([this, id, context, work = std::move(work)] {
    try {
      work(*context);
    } catch (...) {
      // A job reports its own failures to the loop; whatever escapes ends only the job.
    }
    // Posted last, so it runs after every closure the work posted.
    context->PostToLoop([this, id] { Reap(id); });
  });
  return id;
}

void BackgroundJobs::Reap(JobId id) {
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    finished = std::move(it->second.thread);
    jobs_.erase(it);
  }
  // The work has returned; the thread is ending.
  if (finished.joinable()) finished.join();
}

void BackgroundJobs::Cancel(JobId id) {
  std::lock_guard lock(mu_);
  if (auto it = jobs_.find(id); it != jobs_.end()) it->second.cancel->store(true);
}

bool BackgroundJobs::CancelOnInterrupt() {
  std::lock_guard lock(mu_);
  bool any = false;
  for (auto& [id, job] : jobs_) {
    if (!job.options.cancelOnInterrupt) continue;
    job.cancel->store(true);
    any = true;
  }
  return any;
}

bool BackgroundJobs::Running(JobId id) const {
  std::lock_guard lock(mu_);
  return jobs_.count(id) != 0;
}

size_t BackgroundJobs::Count() const {
  std::lock_guard lock(mu_);
  return jobs_.size();
}

void BackgroundJobs::StopAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, job] : jobs_) {
      job.cancel->store(true);
      threads.push_back(std::move(job.thread));
    }
    jobs_.clear();
  }
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
}

}  // namespace kelpo

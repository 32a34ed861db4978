// BlobSaveJob: the worker and the hand-over of its outcome.
#include "app/blob_save_job.h"

namespace kelpo {

BlobSaveJob::BlobSaveJob(std::string what, Work work) : what_(std::move(what)) {
  worker_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    Result<BlobDownload> got = work([stop] { return stop.stop_requested(); });
    // Taken only once the download has returned, so TakeResult never waits on the transfer.
    std::lock_guard lock(mu_);
    result_ = std::move(got);
  });
}

BlobSaveJob::~BlobSaveJob() {
  worker_.request_stop();
  if (worker_.joinable()) worker_.join();
}

std::optional<Result<BlobDownload>> BlobSaveJob::TakeResult() {
  std::lock_guard lock(mu_);
  std::optional<Result<BlobDownload>> out = std::move(result_);
  // A moved-from optional still holds a value; without the reset, the next call would hand out a
  // hollow result.
  result_.reset();
  return out;
}

}  // namespace kelpo

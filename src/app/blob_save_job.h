// BlobSaveJob: one blob download on a worker thread. The loop's thread collects the outcome
// when the worker is done; destroying the job cancels the download and waits for it.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/error.h"
#include "data/blob_download.h"

namespace kelpo {

class BlobSaveJob {
 public:
  using Work = std::function<Result<BlobDownload>(const atproto::CancelFn& cancelled)>;

  // Starts `work` at once; `what` names the job in messages.
  BlobSaveJob(std::string what, Work work);
  ~BlobSaveJob();
  BlobSaveJob(const BlobSaveJob&) = delete;
  BlobSaveJob& operator=(const BlobSaveJob&) = delete;

  const std::string& What() const { return what_; }
  // The outcome once the worker has finished, handed out once.
  std::optional<Result<BlobDownload>> TakeResult();

 private:
  std::string what_;
  std::mutex mu_;
  std::optional<Result<BlobDownload>> result_;  // guarded by mu_
  std::jthread worker_;
};

}  // namespace kelpo

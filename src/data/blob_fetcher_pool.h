// Fetching many blobs of one account at once: a fixed number of workers take the blobs in
// turn, each fetched with FetchBlobToFile (the clients' size limit, minimum rate and
// deadline, hashed against its CID before it gets its name).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "atproto/encoding/cid.h"
#include "atproto/identity/syntax.h"
#include "atproto/net/http.h"
#include "core/error.h"

namespace kelpo {

class NetworkClients;

struct BlobJob {
  atproto::Cid cid;
  std::string destination;
};

// What happens as the pool runs, told under the pool's lock (one call at a time, from any
// of its threads): `bytes` more bytes arrived; `finished` is set once per blob when it is
// done, with its outcome.
struct BlobPoolEvent {
  uint64_t bytes = 0;
  const BlobJob* finished = nullptr;
  const Result<size_t>* outcome = nullptr;
};

// Fetches every job from the PDS at `endpoint` on `parallel` threads (at least one) and
// returns each job's outcome in the order given: its size, or why it failed. Once
// `cancelled` says so, running transfers stop and the jobs not started fail as cancelled.
std::vector<Result<size_t>> FetchBlobs(const NetworkClients& clients, const atproto::DID& did,
                                       const std::string& endpoint,
                                       const std::vector<BlobJob>& jobs, unsigned parallel,
                                       const atproto::CancelFn& cancelled,
                                       const std::function<void(const BlobPoolEvent&)>& onEvent);

}  // namespace kelpo

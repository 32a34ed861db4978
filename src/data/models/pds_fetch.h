// NewPdsFromDid: builds a repository snapshot from scratch (resolve, download, unpack).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "data/models/pds.h"

namespace kelpo {

class ConfigStore;

// What a fetch yields: on success a complete snapshot; when unpacking fails, the snapshot
// built so far together with the error; on any other failure no snapshot.
struct PdsFetchResult {
  std::shared_ptr<Pds> pds;
  Result<void> status;
};

// Fetches the repository of the account `id` (a handle or DID as typed). The data
// directory ("data") and the DID directory host ("plc_host") come from `config`.
// `cancelled`, when given, is asked between steps; a true answer ends the fetch with an error.
PdsFetchResult NewPdsFromDid(std::string_view id, const ConfigStore& config,
                             const std::function<bool()>& cancelled = {});

// A snapshot of a repository file already on disk, such as an account export. Its
// identifier and DID are the DID its commit names; the file is read, never written.
PdsFetchResult LoadPdsFromCar(const std::string& path, const UnpackOptions& options = {});

}  // namespace kelpo

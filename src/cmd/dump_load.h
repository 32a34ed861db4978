// Loading what `kelpo dump` and `kelpo lint` are pointed at: a repository file, mapped and
// checked, or an account, fetched and checked.
#pragma once

#include <memory>

#include "atproto/repo/repo.h"
#include "cmd/dump_target.h"
#include "core/error.h"
#include "data/models/repo_snapshot.h"
#include "data/settings.h"

namespace kelpo::cmd {

// The account or file loaded and checked as the full-screen program loads it.
Result<RepoSnapshot::Ptr> LoadDumpTarget(const DumpTarget& target, const Settings& settings,
                                         const UnpackOptions& unpack);

// The repository for a walk over its records: a file is mapped and its blocks and tree
// checked, but its records are left to the walk, which decodes each once; an account is
// fetched and checked as always.
Result<std::shared_ptr<const atproto::Repository>> LoadDumpRepository(const DumpTarget& target,
                                                                      const Settings& settings,
                                                                      const UnpackOptions& unpack);

}  // namespace kelpo::cmd

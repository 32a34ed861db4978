// The `stats` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `stats` to the root command.
void RegisterStats(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

// The `dump` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `dump` to the root command.
void RegisterDump(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

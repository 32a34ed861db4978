// The `lint` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `lint` to the root command.
void RegisterLint(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

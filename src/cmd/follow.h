// The `follow` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `follow` to the root command.
void RegisterFollow(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

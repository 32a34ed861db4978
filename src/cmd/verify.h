// The `verify` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `verify <handle|did|path.car>` to the root command.
void RegisterVerify(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

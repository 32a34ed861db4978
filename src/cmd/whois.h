// The `whois` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `whois [--json] <handle|did>` to the root command.
void RegisterWhois(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

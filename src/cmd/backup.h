// The `backup` sub-command.
#pragma once

#include "cmd/root.h"

namespace kelpo::cmd {

// Adds `backup <handle|did> <folder>` and `backup --check <folder>` to the root command.
void RegisterBackup(CLI::App& root, Commands& commands);

}  // namespace kelpo::cmd

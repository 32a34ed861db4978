// The program's version as `kelpo --version` prints it.
#pragma once

#include <string>

namespace kelpo::cmd {

// "kelpo <version>", followed by " (rev <commit>)" when built from a git checkout.
std::string VersionText();

}  // namespace kelpo::cmd

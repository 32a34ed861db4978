// The explorer's help lines: the keys of `view`, then every command registered with the
// command line pane (`commandNames`, in their order), each with what it takes and does; a
// command without an entry here is listed by its name.
#pragma once

#include <string>
#include <vector>

#include "app/explorer_controller.h"

namespace kelpo {

std::vector<std::string> ExplorerHelpLines(ExplorerController::View view,
                                           const std::vector<std::string>& commandNames);

}  // namespace kelpo

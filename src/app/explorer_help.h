// The explorer's help lines: the keys of `view`, then every command registered with the
// command line pane (`commandNames`, in their order), each with what it takes and does; a
// command without an entry here is listed by its name.
#pragma once

#include <string>
#include <vector>

#include "app/explorer_controller.h"
#include "app/help_entries.h"

namespace kelpo {

std::vector<std::string> ExplorerHelpLines(ExplorerController::View view,
                                           const std::vector<std::string>& commandNames);

// The same for a view another controller shows: "Keys (<name> view)", the keys that work
// everywhere, the view's own (`view.keys`), then the command line pane's, the menu bar's and
// the commands.
std::vector<std::string> ViewHelpLines(const HomeHost::ViewHelp& view,
                                       const std::vector<std::string>& commandNames);

}  // namespace kelpo

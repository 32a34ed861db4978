// Per-user configuration directory lookup following the XDG base directory rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace kelpo {

// Cleans a slash-separated path lexically: repeated separators collapse, "." elements
// go, ".." removes the element before it, no trailing separator ("" becomes ".").
std::string CleanPath(std::string_view path);

// The configuration directories of application `app`, in search order: XDG_CONFIG_HOME
// (or ~/.config when it is unset or empty), each entry of XDG_CONFIG_DIRS, /etc/xdg and
// /etc, each with `app` appended and cleaned. Fails when the home directory is needed
// but HOME is unset or empty.
Result<std::vector<std::string>> UserConfigDirs(std::string_view app);

}  // namespace kelpo

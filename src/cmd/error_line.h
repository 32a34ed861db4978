// How the sub-commands print a failure for people: "Error: <message>" on one stream. The
// message may quote what a server or a file said, so control characters (escape sequences,
// carriage returns, C1 controls) are shown as '?' and never reach the terminal; line breaks
// stay.
#pragma once

#include <ostream>
#include <string_view>

namespace kelpo::cmd {

void PrintError(std::ostream& out, std::string_view message);

}  // namespace kelpo::cmd

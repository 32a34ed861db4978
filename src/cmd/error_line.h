// How the sub-commands print a failure for people: "Error: <message>" on one stream. The
// message may quote what a server or a file said, so control characters (escape sequences,
// carriage returns, C1 controls) are shown as '?' and never reach the terminal; line breaks
// stay.
#pragma once

#include <ostream>
#include <string_view>

#include "core/buffered_writer.h"
#include "core/error.h"

namespace kelpo::cmd {

void PrintError(std::ostream& out, std::string_view message);

// The exit status of a command that wrote its output to `out`: `ran`'s own once the output
// is all written; else 1, the first failure (the command's, then the write's) printed on
// `err`.
int ExitStatusAfterOutput(const Result<int>& ran, BufferedWriter& out, std::ostream& err);

}  // namespace kelpo::cmd

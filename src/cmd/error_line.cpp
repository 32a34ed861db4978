/*
 * Prints failures with control characters replaced line by line, and turns a command's result plus
 * its final flush into an exit status.
 */
#include "cmd/error_line.h"

#include "core/utf8.h"

namespace kelpo::cmd {

void PrintError(std::ostream& out, std::string_view message) {
  out << "Error: ";
  for (size_t start = 0;;) {
    const size_t end = message.find('\n', start);
    out << ControlsReplaced(message.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    out << '\n';
    start = end + 1;
  }
  out << std::endl;
}

int ExitStatusAfterOutput(const Result<int>& ran, BufferedWriter& out, std::ostream& err) {
  // Flushed before the result is looked at, so lines written before a failure come out ahead of
  // its message.
  Result<void> flushed = out.Flush();
  if (!ran) {
    PrintError(err, ran.error().message);
    return 1;
  }
  if (!flushed) {
    PrintError(err, flushed.error().message);
    return 1;
  }
  return *ran;
}

}  // namespace kelpo::cmd

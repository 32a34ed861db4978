/*
 * Splits the message at line feeds and cleans each piece on its own, so "a\nb" prints as "Error:
 * a" and then "b".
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

}  // namespace kelpo::cmd

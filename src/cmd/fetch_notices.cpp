#include "cmd/fetch_notices.h"

#include "core/utf8.h"

namespace kelpo::cmd {

FetchOptions FetchTellingOn(std::ostream& err) {
  FetchOptions options;
  // The text may quote a server: no control character of it reaches the terminal.
  options.notice = [&err](const std::string& text) { err << ControlsReplaced(text) << std::endl; };
  return options;
}

}  // namespace kelpo::cmd

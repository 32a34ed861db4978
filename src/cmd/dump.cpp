// The `dump` sub-command (not registered yet).
#include "cmd/dump.h"

namespace kelpo::cmd {

void RegisterDump(CLI::App&, Commands&) {}

}  // namespace kelpo::cmd

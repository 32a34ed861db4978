// The version text, from the header the build writes (project version and git commit).
#include "cmd/version.h"

#include "kelpo_version.h"

namespace kelpo::cmd {

std::string VersionText() {
  std::string text = "kelpo " KELPO_VERSION;
  if (const std::string revision = KELPO_REVISION; !revision.empty()) {
    text += " (rev " + revision + ")";
  }
  return text;
}

}  // namespace kelpo::cmd

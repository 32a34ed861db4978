// Path joining without cleaning.
#include "helpers/path.h"

namespace kelpo {

std::string JoinPath(std::span<const std::string_view> parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += Sep;
    out += parts[i];
  }
  return out;
}

}  // namespace kelpo

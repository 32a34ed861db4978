// Uses one of kelpo's libraries from the parent project's own program.
#include <cstdio>

#include "core/utf8.h"

int main() {
  std::printf("%s\n", kelpo::ControlsReplaced("kelpo\x07").c_str());
  return 0;
}

// The public protocol test vectors (the interop fixtures kept beside the project): the
// folder named by KELPO_INTEROP_DIR in the environment, else the one the build found
// next to the source tree (or next to the main checkout of a linked worktree). Tests that
// read them fail, loudly, when they are missing: a skipped vector test proves nothing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelpo::testing {

inline std::filesystem::path InteropDir() {
  if (const char* env = std::getenv("KELPO_INTEROP_DIR"); env && *env) return env;
#ifdef KELPO_INTEROP_FIXTURES
  return KELPO_INTEROP_FIXTURES;
#else
  return std::filesystem::path(KELPO_SOURCE_DIR) / ".." / "shared" / "fixtures" / "interop";
#endif
}

// The text a failed check for a missing vector file shows.
inline std::string InteropMissing(const std::filesystem::path& what) {
  return "interop fixtures missing: " + what.string() +
         " (set KELPO_INTEROP_DIR to the folder of the public protocol test vectors)";
}

}  // namespace kelpo::testing

// Replacing a file whole: the new content goes to a temporary file beside it, which is
// flushed to disk and renamed over the destination, so that the destination holds either
// its old content or all of the new one, whatever happens to the process or the machine.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace kelpo {

// The suffix of the temporary files WriteFileAtomically makes (".<name>.<pid>.<n>.tmp").
inline constexpr std::string_view kAtomicTempSuffix = ".tmp";

// Writes `bytes` to `path` (mode 0666 less the umask) by way of a temporary file in the same
// folder: written, fsync'd, renamed over `path`, and the folder fsync'd. On an error the
// temporary file is removed and `path` is untouched. Errors: "write <path>: <errno text>",
// "rename <path>: <errno text>", "open <path>: <errno text>" (kind Io or as errno gives it).
Result<void> WriteFileAtomically(const std::string& path, std::string_view bytes);

// Flushes the folder's entries (a rename within it) to disk.
Result<void> SyncDirectory(const std::string& dir);

// Makes `path` and the folders above it that are missing (mode 0755). Error: "mkdir <path>:
// <errno text>", "mkdir <path>: not a directory".
Result<void> MakeDirectories(const std::string& path);

}  // namespace kelpo

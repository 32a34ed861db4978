// Names of error kinds and the kinds of errno values.
#include "core/error.h"

#include <cerrno>

namespace kelpo {

// Two independent switches, one giving fixed text for an error kind and the other sorting errno
// values into kinds; the names are views of string literals, so they stay valid for the whole run.
std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Other:
      return "other";
    case ErrorKind::Cancelled:
      return "cancelled";
    case ErrorKind::Unreachable:
      return "unreachable";
    case ErrorKind::TimedOut:
      return "timed out";
    case ErrorKind::NotFound:
      return "not found";
    case ErrorKind::InvalidInput:
      return "invalid input";
    case ErrorKind::CheckFailed:
      return "refused by a check";
    case ErrorKind::Io:
      return "I/O";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "other";
}

ErrorKind ErrorKindOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return ErrorKind::NotFound;
    case ETIMEDOUT:
      return ErrorKind::TimedOut;
    case ECANCELED:
      return ErrorKind::Cancelled;
    case ECONNREFUSED:
    case ECONNRESET:
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return ErrorKind::Unreachable;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
      return ErrorKind::InvalidInput;
    // EACCES, for example, has no case above and so becomes Io.
    default:
      return ErrorKind::Io;
  }
}

}  // namespace kelpo

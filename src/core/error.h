// Error values: every fallible operation returns Result<T>, whose error carries
// the full message text. Wrapping reads "context: cause".
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace kelpo {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}

  const std::string& what() const { return message; }
};

template <class T>
using Result = std::expected<T, Error>;

// An error whose text is `text`.
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

// An error reading "context: cause".
inline std::unexpected<Error> Wrap(const std::string& context, const Error& cause) {
  return std::unexpected<Error>(Error(context + ": " + cause.message));
}

inline Result<void> Ok() { return {}; }

}  // namespace kelpo

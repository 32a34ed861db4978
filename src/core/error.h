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

// std::expected with an error that cannot be dropped unseen: discarding a Result is a
// warning (an error under KELPO_WERROR). Write `(void)call();` where ignoring it is meant.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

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

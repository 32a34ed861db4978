// Error values: every fallible operation returns Result<T>, whose error carries the full
// message text and a kind. The kind is set where the error starts (the transport's code,
// errno, an HTTP status, a lookup's answer) and kept when the error is wrapped, so that code
// decides by kind and never by wording. Wrapping reads "context: cause".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kelpo {

// What went wrong, as far as a caller needs to tell errors apart.
enum class ErrorKind {
  Other,        // none of the below (the kind of an error made from text alone)
  Cancelled,    // the caller asked to stop
  Unreachable,  // no answer at all: the host or the network could not be reached
  TimedOut,     // an answer did not come (or not whole) within its time limit
  NotFound,     // the thing asked for does not exist (no such file, account, record, ...)
  InvalidInput, // what was given or received is malformed
  CheckFailed,  // well-formed, but refused by a check (a signature, a limit, a validation)
  Io,           // reading or writing a local file failed
};

// "not found", "unreachable", ... for logs and test output.
std::string_view ErrorKindName(ErrorKind kind);

// The kind of an errno value: ENOENT (and only it) is NotFound, ETIMEDOUT TimedOut,
// ECONNREFUSED Unreachable, ECANCELED Cancelled, EINVAL InvalidInput, ...; any other is Io.
ErrorKind ErrorKindOfErrno(int err);

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(ErrorKind k, std::string msg) : kind(k), message(std::move(msg)) {}

  const std::string& what() const { return message; }
  bool Is(ErrorKind k) const { return kind == k; }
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

// An error whose text is `text` (kind Other).
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

// An error of `kind` whose text is `text`.
inline std::unexpected<Error> Fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(Error(kind, std::move(text)));
}

// An error reading "context: cause", of the cause's kind.
inline std::unexpected<Error> Wrap(const std::string& context, const Error& cause) {
  return std::unexpected<Error>(Error(cause.kind, context + ": " + cause.message));
}

inline Result<void> Ok() { return {}; }

namespace error_detail {
template <class T>
T TakeValue(std::expected<T, Error>&& result) {
  return std::move(*result);
}
inline void TakeValue(std::expected<void, Error>&&) {}
}  // namespace error_detail

}  // namespace kelpo

// Propagation: `auto value = KELPO_TRY(call());` is the value of a successful Result; a
// failed one returns its error, unchanged, from the enclosing function (which returns some
// Result<U>). `KELPO_TRY(step());` does the same for Result<void>. (A GNU statement
// expression, which g++ and clang accept.)
#define KELPO_TRY(expr)                                                                  \
  __extension__({                                                                        \
    auto&& kelpo_try_result_ = (expr);                                                   \
    if (!kelpo_try_result_) {                                                            \
      return std::unexpected<::kelpo::Error>(std::move(kelpo_try_result_).error());      \
    }                                                                                    \
    ::kelpo::error_detail::TakeValue(std::move(kelpo_try_result_));                      \
  })

// Error kinds: kept through wrapping and propagation, and set from errno.
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "core/file.h"

namespace kelpo {
namespace {

// Negative values are refused and zero passes, so of the inputs -1, 4 and 11 below just -1 stops
// here; its text "negative: -1" must reach the caller unaltered.
Result<int> Parse(int value) {
  if (value < 0) return Fail(ErrorKind::InvalidInput, "negative: " + std::to_string(value));
  return value;
}

// Accepts values up to and including 10. An input of 11 therefore gets through Parse and fails
// here, which is what gives the case that stops after one step.
Result<void> Check(int value) {
  if (value > 10) return Fail(ErrorKind::CheckFailed, "too big");
  return Ok();
}

// Each step propagates with KELPO_TRY; `reached` counts the steps after a success.
Result<int> Twice(int value, int& reached) {
  // KELPO_TRY serves as an expression here: on success it yields the int, on failure it returns
  // from Twice at once, so for -1 the counter is still 0.
  const int parsed = KELPO_TRY(Parse(value));
  ++reached;
  // The same macro on a Result<void>, used as a statement with no value to take. For 11 it leaves
  // before the second increment, so `reached` stays 1.
  KELPO_TRY(Check(parsed));
  ++reached;
  return parsed * 2;
}

// A move-only value comes out of KELPO_TRY whole.
Result<std::unique_ptr<int>> Boxed(int value) {
  if (value == 0) return Fail(ErrorKind::NotFound, "nothing");
  return std::make_unique<int>(value);
}
// The error leaves a Result<std::unique_ptr<int>> and is returned as a Result<int>, so propagation
// must work between results of different value types.
Result<int> Unboxed(int value) {
  std::unique_ptr<int> box = KELPO_TRY(Boxed(value));
  return *box;
}

TEST(ErrorKinds, TryPassesValuesOnAndReturnsErrorsUnchanged) {
  struct Case {
    int input;
    bool ok;
    int value;
    ErrorKind kind;
    std::string message;
    int reached;
  } cases[] = {
      {4, true, 8, ErrorKind::Other, "", 2},
      {-1, false, 0, ErrorKind::InvalidInput, "negative: -1", 0},
      {11, false, 0, ErrorKind::CheckFailed, "too big", 1},
  };
  for (const auto& c : cases) {
    int reached = 0;
    auto got = Twice(c.input, reached);
    // This has to be an ASSERT: the branches below read either the value or the error, and each is
    // there just when has_value() agrees with `ok`.
    ASSERT_EQ(got.has_value(), c.ok) << c.input;
    EXPECT_EQ(reached, c.reached) << c.input;
    if (c.ok) {
      EXPECT_EQ(*got, c.value);
    } else {
      EXPECT_EQ(got.error().kind, c.kind) << c.input;
      EXPECT_EQ(got.error().message, c.message);
    }
  }
  // Covers the move-only path: the pointer must be moved out of the Result, since a unique_ptr
  // cannot be copied.
  EXPECT_EQ(Unboxed(7).value(), 7);
  ASSERT_FALSE(Unboxed(0));
  EXPECT_EQ(Unboxed(0).error().kind, ErrorKind::NotFound);
}

TEST(ErrorKinds, WrappingKeepsTheCausesKind) {
  const Error cause(ErrorKind::Unreachable, "Could not resolve host: x.test");
  // The Error is copied out of the temporary Result, which is gone at the end of the statement.
  // Each Wrap puts its context and ": " in front, so the outermost context is read first.
  const Error once = Wrap("request failed", cause).error();
  const Error twice = Wrap("resolving DID did:plc:x", once).error();
  EXPECT_EQ(twice.message, "resolving DID did:plc:x: request failed: Could not resolve host: x.test");
  EXPECT_EQ(twice.kind, ErrorKind::Unreachable);
  EXPECT_TRUE(twice.Is(ErrorKind::Unreachable));
  // Errors made from text alone, as before, are of kind Other.
  EXPECT_EQ(Fail("plain").error().kind, ErrorKind::Other);
  EXPECT_EQ(Error("plain").kind, ErrorKind::Other);
  EXPECT_EQ(Wrap("context", Error("plain")).error().kind, ErrorKind::Other);
  EXPECT_EQ(ErrorKindName(ErrorKind::CheckFailed), "refused by a check");
}

TEST(ErrorKinds, ErrnoValues) {
  struct Case {
    int err;
    ErrorKind kind;
  } cases[] = {
      {ENOENT, ErrorKind::NotFound},        {ETIMEDOUT, ErrorKind::TimedOut},
      {ECANCELED, ErrorKind::Cancelled},    {ECONNREFUSED, ErrorKind::Unreachable},
      {ENETUNREACH, ErrorKind::Unreachable}, {EHOSTUNREACH, ErrorKind::Unreachable},
      {EINVAL, ErrorKind::InvalidInput},    {EISDIR, ErrorKind::InvalidInput},
      {EACCES, ErrorKind::Io},              {ENOSPC, ErrorKind::Io},
      {EIO, ErrorKind::Io},                 {ENOTDIR, ErrorKind::Io},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorKindOfErrno(c.err), c.kind) << c.err;
}

TEST(ErrorKinds, FileErrorsCarryTheirKind) {
  auto missing = ReadRegularFile("/nonexistent/kelpo-error-test", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound) << missing.error().message;
  // A directory gives InvalidInput, the same kind that the table above expects for EISDIR.
  auto directory = ReadRegularFile("/", 100);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, ErrorKind::InvalidInput) << directory.error().message;
  // The running program's own executable is certain to be larger than the limit of one byte, so
  // the size check refuses it without a fixture file.
  auto large = ReadRegularFile("/proc/self/exe", 1);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().kind, ErrorKind::CheckFailed) << large.error().message;
}

}  // namespace
}  // namespace kelpo

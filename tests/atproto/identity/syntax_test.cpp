// Identifier syntax against the public interop lists and against the exact
// error texts callers show to the user.
#include "atproto/identity/syntax.h"
#include "support/interop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kelpo::atproto {
namespace {

using kelpo::testing::InteropDir;
using kelpo::testing::InteropMissing;

// Data lines of a vector list: not empty, not starting with '#', never trimmed.
std::vector<std::string> ReadVectorLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  // A file that cannot be opened gives no lines; the caller's check for an empty list turns that
  // into a failure.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are dropped, so these lists cannot test the empty string. Identifiers that must
    // reject it need a case of their own, as in ErrorTexts below.
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

// The stem serves twice: "handle" selects handle_syntax_valid.txt and handle_syntax_invalid.txt,
// and it also becomes the name of the test instance.
struct VectorCase {
  std::string stem;
  std::function<bool(std::string_view)> parses;
};

// Without this the instances would be named by index. GoogleTest accepts only letters, digits and
// underscores in such names and wants them unique, so stems must keep to that.
std::string PrintCase(const ::testing::TestParamInfo<VectorCase>& info) { return info.param.stem; }

class InteropSyntax : public ::testing::TestWithParam<VectorCase> {};

TEST_P(InteropSyntax, AcceptsValidAndRejectsInvalid) {
  const auto dir = InteropDir() / "syntax";
  // A missing vector directory is a failure with a hint, not a skip, so a run cannot look green
  // without the lists.
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << InteropMissing(dir);
  const auto& param = GetParam();
  auto valid = ReadVectorLines(dir / (param.stem + "_syntax_valid.txt"));
  auto invalid = ReadVectorLines(dir / (param.stem + "_syntax_invalid.txt"));
  // Both loops below would pass without checking anything if a list were empty or unreadable.
  ASSERT_FALSE(valid.empty());
  ASSERT_FALSE(invalid.empty());
  // EXPECT rather than ASSERT lets one run report every line that a parser gets wrong.
  for (const auto& text : valid)
    EXPECT_TRUE(param.parses(text)) << "should parse: '" << text << "'";
  for (const auto& text : invalid) {
    EXPECT_FALSE(param.parses(text)) << "should be rejected: '" << text << "'";
  }
}

// The parsers return different result types, so they cannot share one function type. Passing the
// parser as a template argument makes a plain function from string_view to bool for each, which
// fits VectorCase::parses.
template <auto Parser>
bool Parses(std::string_view text) {
  return Parser(text).has_value();
}

// A further identifier type needs one line here and its two list files.
INSTANTIATE_TEST_SUITE_P(Vectors, InteropSyntax,
                         ::testing::Values(VectorCase{"atidentifier", Parses<ParseAtIdentifier>},
                                         VectorCase{"handle", Parses<ParseHandle>},
                                         VectorCase{"did", Parses<ParseDID>},
                                         VectorCase{"nsid", Parses<ParseNSID>},
                                         VectorCase{"recordkey", Parses<ParseRecordKey>},
                                         VectorCase{"tid", Parses<ParseTID>}),
                         PrintCase);

// The prefix picks which parser's error is shown: "did:thing.test" is reported as a bad DID
// although it would also fail as a handle. A leading @ is not stripped but makes the handle
// invalid.
TEST(AtIdentifier, ErrorTexts) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"", "expected AT account identifier, got empty string"},
      {"jo_hn.test", "handle syntax didn't validate via regex: jo_hn.test"},
      {"did:thing.test", "DID syntax didn't validate via regex: did:thing.test"},
      {"@alice.test", "handle syntax didn't validate via regex: @alice.test"},
  };
  for (const auto& c : cases) {
    auto id = ParseAtIdentifier(c.input);
    ASSERT_FALSE(id.has_value()) << c.input;
    EXPECT_EQ(id.error().message, c.error);
  }
}

TEST(AtIdentifier, DidPrefixDecidesKindAndTextIsKeptAsTyped) {
  auto handle = ParseAtIdentifier("Alice.Example.COM");
  ASSERT_TRUE(handle.has_value());
  EXPECT_TRUE(handle->IsHandle());
  EXPECT_EQ(handle->String(), "Alice.Example.COM");
  // Lower-casing happens only in Normalized(); String() above still returns the capitals as typed.
  EXPECT_EQ(handle->AsHandle().Normalized(), "alice.example.com");

  auto did = ParseAtIdentifier("did:plc:7iza6de2dwap2sbkpav7c6c6");
  ASSERT_TRUE(did.has_value());
  EXPECT_TRUE(did->IsDID());
  EXPECT_EQ(did->AsDID().Method(), "plc");
  EXPECT_EQ(did->AsDID().Identifier(), "7iza6de2dwap2sbkpav7c6c6");
  EXPECT_EQ(did->String(), "did:plc:7iza6de2dwap2sbkpav7c6c6");
}

TEST(Handle, ComparesIgnoringCaseAndKnowsItsTLD) {
  auto a = ParseHandle("Bob.Test");
  auto b = ParseHandle("bob.TEST");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // The TLD comes back in lower case although it was typed as "Test".
  EXPECT_EQ(a->TLD(), "test");
  // The marker is a well-formed handle, so parsing succeeds and callers must ask for it
  // separately. Its capitals do not matter.
  EXPECT_TRUE(ParseHandle("Handle.Invalid")->IsInvalidMarker());
  EXPECT_FALSE(a->IsInvalidMarker());
}

TEST(Handle, LengthLimitHasItsOwnText) {
  // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253. Adding one "d"
  // gives 254 characters but a last label of only 62, still within the 63 allowed, so the total
  // length is the one rule broken.
  std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                        std::string(63, 'c') + "." + std::string(61, 'd');
  ASSERT_EQ(longest.size(), 253u);
  EXPECT_TRUE(ParseHandle(longest).has_value());
  auto tooLong = ParseHandle(longest + "d");
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().message, "handle is too long (254 chars, max 253)");
}

TEST(DID, IsCaseSensitive) {
  auto lower = ParseDID("did:web:example.com");
  auto upper = ParseDID("did:web:EXAMPLE.com");
  ASSERT_TRUE(lower && upper);
  EXPECT_FALSE(*lower == *upper);
  // "did:m:" is 6 characters, so 2043 more make 2049, which is refused, and 2042 make 2048, the
  // longest accepted.
  EXPECT_FALSE(ParseDID(std::string("did:m:") + std::string(2043, 'v')).has_value());
  EXPECT_TRUE(ParseDID(std::string("did:m:") + std::string(2042, 'v')).has_value());
}

TEST(NSID, SplitsAuthorityAndName) {
  auto nsid = ParseNSID("App.Bsky.feed.postGate");
  ASSERT_TRUE(nsid.has_value());
  // The authority is lower-cased but stays in the order written, not turned round into a domain
  // name. The name keeps its case, so "postGate" does not become "postgate".
  EXPECT_EQ(nsid->Authority(), "app.bsky.feed");
  EXPECT_EQ(nsid->Name(), "postGate");
}

TEST(RepoPath, ParsesCollectionAndKey) {
  auto path = ParseRepoPath("app.bsky.feed.post/3jzfcijpj2z2a");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->collection.String(), "app.bsky.feed.post");
  EXPECT_EQ(path->rkey.String(), "3jzfcijpj2z2a");
  EXPECT_EQ(path->String(), "app.bsky.feed.post/3jzfcijpj2z2a");
  // Only the slash separates the two parts; a colon is an ordinary character of the record key.
  EXPECT_TRUE(ParseRepoPath("com.example.thing/lang:en").has_value());
}

// A slash at either end still gives two segments, one of them empty, so those inputs pass the
// segment count and fail in the NSID or record key parser. The texts of those parsers reach the
// caller unchanged.
TEST(RepoPath, RejectsBadShapes) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"app.bsky.feed.post",
       "expected repository path of two segments (collection/rkey): "
       "app.bsky.feed.post"},
      {"app.bsky.feed.post/a/b",
       "expected repository path of two segments (collection/rkey): "
       "app.bsky.feed.post/a/b"},
      {"/app.bsky.feed.post", "expected NSID, got empty string"},
      {"app.bsky.feed.post/", "expected record key, got empty string"},
      {"app.bsky/abc", "NSID syntax didn't validate via regex: app.bsky"},
      {"app.bsky.feed.post/..", "record key can not be \".\" or \"..\": .."},
      {"app.bsky.feed.post/a b", "record key syntax didn't validate via regex: a b"},
  };
  for (const auto& c : cases) {
    auto path = ParseRepoPath(c.input);
    ASSERT_FALSE(path.has_value()) << c.input;
    EXPECT_EQ(path.error().message, c.error);
  }
}

TEST(TID, DecodesAndEncodes) {
  // The digit "2" stands for zero in the TID alphabet, so thirteen of them encode the integer 0.
  auto zero = ParseTID("2222222222222");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->Integer(), 0u);

  auto tid = ParseTID("3jzfcijpj2z2a");
  ASSERT_TRUE(tid.has_value());
  // Getting the same text back shows that the time and the clock id together carry all that the
  // TID holds.
  TID again = TID::FromParts(tid->Micros(), tid->ClockId());
  EXPECT_EQ(again.String(), "3jzfcijpj2z2a");

  TID built = TID::FromParts(1700000000000000, 7);
  EXPECT_EQ(built.Micros(), 1700000000000000u);
  EXPECT_EQ(built.ClockId(), 7u);
  EXPECT_TRUE(ParseTID(built.String()).has_value());
}

TEST(TID, TimeIsTheMomentItEncodes) {
  using namespace std::chrono;
  EXPECT_EQ(ParseTID("2222222222222")->Time(), system_clock::time_point{});
  // 2024-05-01 12:00:00.123456 UTC, clock id 1023: the clock id adds nothing to the time.
  const sys_days day = year{2024} / 5 / 1;
  // Noon on that day is 1714564800 seconds after the epoch, so the value is 1714564800123456
  // microseconds.
  const auto micros = duration_cast<microseconds>((day + 12h).time_since_epoch()).count() + 123456;
  // 1023 sets all ten clock id bits, so any of them leaking into the time would break the exact
  // comparison below.
  const TID tid = TID::FromParts(static_cast<uint64_t>(micros), 1023);
  EXPECT_EQ(tid.Time(), day + 12h + 123456us);
  // The largest time a TID holds (2^53 - 1 microseconds, in 2255) is still a clock time.
  const TID last = *ParseTID("jzzzzzzzzzzzz");
  // Even on a clock that counts nanoseconds this fits: about 9.007e18, against a signed 64-bit
  // limit of about 9.223e18.
  EXPECT_EQ(duration_cast<microseconds>(last.Time().time_since_epoch()).count(),
            (int64_t{1} << 53) - 1);
}

}  // namespace
}  // namespace kelpo::atproto

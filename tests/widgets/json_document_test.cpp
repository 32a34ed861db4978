// JsonDocument: the layout matches an indenting JSON encoder text for text, tokens carry the
// right kinds, malformed input is refused, and the search helpers' case rule.
#include "widgets/json_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace kelpo {
namespace {

using nlohmann::ordered_json;

// Lays out JSON text and compares it with what nlohmann's encoder prints at an indent of two, so
// the expected layouts are computed, not written by hand. ordered_json keeps members in input
// order, as the layout has to; a sorting parser could move them. Laid-out documents are then
// searched line by line for token kinds and measured for their widest line. Refused input has to
// come back as an error with a fixed message prefix, and the search helpers run on plain strings
// with no document.
std::string Reindent(const std::string& compact) { return ordered_json::parse(compact).dump(2); }

TEST(JsonDocumentTest, LayoutIsTheEncodersIndentedTextForEveryShape) {
  const std::vector<std::string> cases = {
      R"({})",
      R"([])",
      R"("text")",
      R"(-12)",
      R"(null)",
      R"({"a":1})",
      R"({"a":{},"b":[],"c":[{}],"d":[[]]})",
      R"([1,[2,[3,{"x":true,"y":false,"z":null}]]])",
      R"({"$type":"blob","mimeType":"image/jpeg","ref":{"$link":"bafkrei"},"size":3})",
      R"({"s":"quote \" back \\ tab \t nl \n ctl \u0001 emoji 🐙"})",
      R"({"bytes":{"$bytes":"AAECA/r7/A"},"empty":{"$bytes":""}})",
      // Blanks between tokens are dropped, as the encoder would.
      "{ \"a\" : [ 1 , 2 ] ,\n \"b\" : { } }",
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    auto doc = JsonDocument::Layout(json);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->Text(), Reindent(json));
    // Lines are the text cut at its line feeds.
    std::string joined;
    for (int64_t i = 0; i < doc->LineCount(); ++i) {
      // The feed goes between lines and not after the last, so the joined text matches only if
      // Line(i) leaves its own feed out.
      if (i > 0) joined += '\n';
      joined += doc->Line(i);
      // The first byte of a line is the boundary case: an off-by-one in LineOf would give the line
      // before.
      EXPECT_EQ(doc->LineOf(doc->LineStart(i)), i);
    }
    EXPECT_EQ(joined, doc->Text());
  }
}

TEST(JsonDocumentTest, TheDataModelFixtureRecordsLayOutAsTheEncoderIndentsThem) {
  const std::string path =
      std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/repos/data-model.expected.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json expected = nlohmann::json::parse(text.str());
  // Without this an empty fixture would pass, as the loop would check nothing.
  ASSERT_FALSE(expected["records"].empty());
  for (const auto& [key, record] : expected["records"].items()) {
    SCOPED_TRACE(key);
    const std::string compact = record.dump();  // members in bytewise order, as dump writes
    auto doc = JsonDocument::Layout(compact);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->Text(), record.dump(2));
  }
}

// The kind of the token that covers `needle` on the first line holding it.
std::optional<JsonTokenKind> KindOf(const JsonDocument& doc, std::string_view needle) {
  for (int64_t i = 0; i < doc.LineCount(); ++i) {
    const size_t at = doc.Line(i).find(needle);
    if (at == std::string_view::npos) continue;
    for (const JsonToken& t : doc.Tokens(i)) {
      // The range is half open. In the line `  "n": -42,` the number starts at offset 7 with
      // length 3, so it covers 7 to 9 and not the comma at 10.
      if (t.start <= at && at < t.start + t.length) return t.kind;
    }
    // The text is there but no token covers it, as with a brace. Later lines are not tried, so a
    // needle has to be unique or meant for its first line.
    return std::nullopt;
  }
  return std::nullopt;
}

TEST(JsonDocumentTest, TokensAreMarkedByKind) {
  const std::string json =
      R"({"blob":{"$type":"blob","mimeType":"image/png","ref":{"$link":"bafkreiblob"},"size":77},)"
      R"("flag":true,"link":{"$link":"bafyreilink"},"n":-42,"none":null,"text":"hello"})";
  auto doc = JsonDocument::Layout(json);
  ASSERT_TRUE(doc) << doc.error().message;
  const struct {
    std::string_view needle;
    std::optional<JsonTokenKind> kind;
  } cases[] = {
      {"\"flag\"", JsonTokenKind::Key},
      {"\"hello\"", JsonTokenKind::String},
      {"-42", JsonTokenKind::Number},
      {"true", JsonTokenKind::Literal},
      {"null", JsonTokenKind::Literal},
      {"bafyreilink", JsonTokenKind::Link},
      {"bafkreiblob", JsonTokenKind::Link},  // the blob's ref is a link like any other
      {"\"image/png\"", JsonTokenKind::Blob},
      {"\"mimeType\"", JsonTokenKind::Blob},
      {"77", JsonTokenKind::Blob},
      {"{", std::nullopt},
      {"],", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    EXPECT_EQ(KindOf(*doc, c.needle), c.kind);
  }
  // The "$link" name of a plain link is part of the link.
  EXPECT_EQ(KindOf(*doc, "\"$link\": \"bafyreilink\""), JsonTokenKind::Link);
}

TEST(JsonDocumentTest, WidestCountsCharactersNotBytes) {
  // Each octopus is four bytes in UTF-8, so a count of bytes would give 16.
  auto doc = JsonDocument::Layout(R"(["🐙🐙🐙"])");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Widest(), 7);  // two blanks, two quotes, three characters
}

TEST(JsonDocumentTest, MalformedInputIsRefused) {
  // A raw control byte inside a string is refused, while the escaped form in the layout test is
  // accepted. The 600 brackets are deeply nested as well as unclosed.
  const std::vector<std::string> cases = {
      "", "{", "[1,", "{\"a\"}", "{\"a\":}", "{1:2}", "[1 2]", "\"open", "tru", "{} x",
      std::string("\"a\x01\""), std::string(600, '['),
  };
  for (const std::string& json : cases) {
    SCOPED_TRACE(json.substr(0, 20));
    auto doc = JsonDocument::Layout(json);
    ASSERT_FALSE(doc);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // byte offset open.
    EXPECT_EQ(doc.error().message.rfind("invalid JSON at byte ", 0), 0u) << doc.error().message;
  }
}

TEST(JsonDocumentTest, SearchIgnoresCaseUnlessTheQueryHasCapitals) {
  const std::string text = "Post post POST";
  EXPECT_EQ(FindAll(text, "post", 10), (std::vector<size_t>{0, 5, 10}));
  // One capital makes the whole query exact, so the matches at 5 and 10 drop out.
  EXPECT_EQ(FindAll(text, "Post", 10), (std::vector<size_t>{0}));
  // The last argument caps the number of matches, counted from the start of the text.
  EXPECT_EQ(FindAll(text, "post", 2), (std::vector<size_t>{0, 5}));
  // An empty query has no positions to report, yet ContainsQuery below answers true for one.
  EXPECT_TRUE(FindAll(text, "", 10).empty());
  EXPECT_TRUE(FindAll(text, "posts", 10).empty());
  EXPECT_TRUE(ContainsQuery("app.bsky.feed.post", "FEED") == false);
  EXPECT_TRUE(ContainsQuery("app.bsky.feed.post", "feed"));
  EXPECT_TRUE(ContainsQuery("anything", ""));
}

}  // namespace
}  // namespace kelpo

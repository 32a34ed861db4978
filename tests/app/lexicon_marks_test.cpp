// The verdict's words, the lines problems stand on and the descriptions of fields, against the
// shipped lexicons.
#include "app/lexicon_marks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_value.h"
#include "widgets/json_document.h"

namespace kelpo {
namespace {

const std::string kShipped = std::string(KELPO_SOURCE_DIR) + "/share/lexicons";

JsonDocument Doc(const nlohmann::ordered_json& value) { return JsonDocument::Layout(value.dump()).value(); }

int64_t LineOf(const JsonDocument& doc, const std::string& path) {
  for (int64_t i = 0; i < doc.LineCount(); ++i) {
    if (!doc.Closes(i) && doc.Path(i) == path) return i;
  }
  ADD_FAILURE() << "no line " << path;
  return -1;
}

TEST(LexiconMarks, VerdictWords) {
  using V = RecordLint::Verdict;
  EXPECT_EQ(VerdictText({V::Valid, {}}, "app.bsky.feed.post"), "valid app.bsky.feed.post");
  EXPECT_EQ(VerdictText({V::NoLexicon, {}}, "com.example.thing"), "no lexicon for com.example.thing");
  EXPECT_EQ(VerdictText({V::Invalid, {{".a", "x"}}}, "a.b.c"), "invalid: 1 problem");
  EXPECT_EQ(VerdictText({V::Invalid, {{".a", "x"}, {".b", "y"}}}, "a.b.c"), "invalid: 2 problems");
  EXPECT_EQ(VerdictText({V::Invalid, std::vector<atproto::LexProblem>(1200, {".a", "x"})}, "a.b.c"),
            "invalid: 1,200 problems");
}

TEST(LexiconMarks, ProblemsStandOnTheirLinesOrTheNearestPartThatIsThere) {
  const JsonDocument doc = Doc(nlohmann::ordered_json::parse(R"({
    "text": "hi",
    "embed": {"images": [{"alt": "a"}, {"alt": 5}]},
    "odd-name": {"x": 1},
    "0lead": true
  })"));
  const struct {
    std::string problemPath;
    std::string linePath;
  } cases[] = {
      {".text", ".text"},
      {"", "."},                                  // the record itself
      {".createdAt", "."},                        // missing: its object
      {".embed.images[1].alt", ".embed.images[1].alt"},
      {".embed.images[7].alt", ".embed.images"},  // no such item
      {".embed.images[0].image", ".embed.images[0]"},
      {R"(["odd-name"].x)", R"(["odd-name"].x)"},
      {".0lead", R"(["0lead"])"},                 // written as a plain name by the validator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problemPath);
    const auto lines = ProblemLines(doc, {{c.problemPath, "rule"}});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], LineOf(doc, c.linePath));
  }
}

TEST(LexiconMarks, DescriptionsFollowPropertiesArraysRefsAndUnionsByType) {
  atproto::LexiconCatalog catalog = atproto::FolderCatalog({kShipped});
  auto type = catalog.RecordType("app.bsky.feed.post");
  ASSERT_TRUE(type && *type) << (type ? "none" : type.error().message);
  const JsonDocument doc = Doc(nlohmann::ordered_json::parse(R"({
    "$type": "app.bsky.feed.post",
    "text": "hi",
    "embed": {"$type": "app.bsky.embed.images",
              "images": [{"alt": "a cat", "image": {"$type": "blob", "ref": {"$link": "bafkreib2ocubrhnrovtqevsuhfgllmn53xqiuitxpmfnzyekwrg6qu34dm"}, "mimeType": "image/png", "size": 3}}]},
    "langs": ["en"],
    "unknownField": {"deep": 1},
    "createdAt": "2024-01-01T00:00:00.000Z"
  })"));
  const struct {
    std::string path;
    std::string description;
  } cases[] = {
      {".", "Record containing a Bluesky post."},
      {".text", "The primary post content. May be an empty string, if there are embeds."},
      {".langs", "Indicates human language of post primary text content."},
      {".langs[0]", ""},
      {".embed.images[0].alt", "Alt text description of the image, for accessibility."},
      {".unknownField", ""},
      {".unknownField.deep", ""},
      {".createdAt", "Client-declared timestamp when this post was originally created."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FieldDescription(doc, LineOf(doc, c.path), **type), c.description);
  }
  // A closing line stands for the container it closes.
  const int64_t embed = LineOf(doc, ".embed");
  EXPECT_EQ(FieldDescription(doc, doc.End(embed), **type), FieldDescription(doc, embed, **type));
  // A union member whose $type is not among the union's refs has no description.
  const JsonDocument other = Doc(nlohmann::ordered_json::parse(
      R"({"embed": {"$type": "com.example.embed", "images": [{"alt": "x"}]}})"));
  EXPECT_EQ(FieldDescription(other, LineOf(other, ".embed.images[0].alt"), **type), "");
  EXPECT_EQ(FieldDescription(other, -1, **type), "");
  EXPECT_EQ(FieldDescription(other, 99, **type), "");
}

}  // namespace
}  // namespace kelpo

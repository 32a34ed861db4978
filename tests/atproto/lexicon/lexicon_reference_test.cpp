// The validator against the reference validator's verdicts (tests/fixtures/lexicon/cases.json,
// written by tools/lexicons/generate-cases.mjs): each case's record, read from its JSON form
// and from its DAG-CBOR encoding, gets the same verdict and the same first problem's path.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "atproto/encoding/cbor.h"
#include "atproto/encoding/cbor_writer.h"
#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_validator.h"
#include "atproto/lexicon/lexicon_value.h"
#include "atproto/lexicon/lexicon_test_support.h"

namespace kelpo::atproto {
namespace {

// Loads the recorded cases and holds the validator to them. The text of the fixture is parsed
// twice: as plain JSON for the cases, and with member order kept for the lexicons that the catalog
// serves from memory ahead of the shipped folder. Each record then goes through ReadLexValue and
// ValidateLexRecord, once from JSON and, where it can be encoded, again from DAG-CBOR. The
// remaining tests check the wording of problems, which the recorded verdicts do not cover.
std::string FixtureText() {
  std::ifstream in(std::string(KELPO_SOURCE_DIR) + "/tests/fixtures/lexicon/cases.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

nlohmann::json ReadFixture() { return nlohmann::json::parse(FixtureText()); }

// The fixture's lexicons with their members in the order written: properties are checked
// in that order, which decides which problem comes first.
LexiconCatalog FixtureCatalog(const nlohmann::json&) {
  std::map<std::string, std::string> docs;
  // Plain nlohmann::json sorts members by name, so the fixture already parsed by the caller has
  // lost the order. The text is read again for that reason, and dump on the ordered form writes
  // the members back as they stood.
  const auto ordered = nlohmann::ordered_json::parse(FixtureText());
  for (const auto& doc : ordered["lexicons"]) docs[doc["id"]] = doc.dump();
  std::vector<std::unique_ptr<LexiconSource>> sources;
  sources.push_back(std::make_unique<testing::MemorySource>(std::move(docs)));
  // Stands second, for lexicons that the fixture does not bring along itself.
  sources.push_back(
      std::make_unique<LexiconFolder>(std::string(KELPO_SOURCE_DIR) + "/share/lexicons"));
  return LexiconCatalog(std::move(sources));
}

// Used for failure messages: one problem to a line, or a plain word when there are none.
std::string Describe(const std::vector<LexProblem>& problems) {
  std::string out;
  for (const auto& p : problems) out += "\n  " + p.Text();
  return out.empty() ? " (valid)" : out;
}

TEST(LexiconReference, EveryCaseGetsTheReferenceVerdictAndFirstPath) {
  const nlohmann::json fixture = ReadFixture();
  LexiconCatalog catalog = FixtureCatalog(fixture);
  // A fixture cut short would otherwise let the loop pass with little or nothing checked.
  ASSERT_GT(fixture["cases"].size(), 200u);
  size_t viaCbor = 0;
  for (const auto& c : fixture["cases"]) {
    const std::string name = c["name"];
    const std::string nsid = c["nsid"];
    SCOPED_TRACE(name);
    auto record = catalog.RecordType(nsid);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    ASSERT_NE(*record, nullptr) << nsid;
    const nlohmann::json& expect = c["expect"];
    const std::string rkey = c.value("rkey", "");

    auto value = ReadLexValue(c["value"]);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    const auto problems = ValidateLexRecord(**record, nsid, *value, rkey);
    EXPECT_EQ(problems.empty(), expect["valid"].get<bool>()) << Describe(problems);
    // The path is compared when the fixture gives one as a string. For other invalid cases the
    // verdict alone has to agree.
    if (!problems.empty() && expect.contains("path") && expect["path"].is_string()) {
      EXPECT_EQ(problems.front().path, expect["path"].get<std::string>()) << Describe(problems);
    }

    // The same record from DAG-CBOR, where it has that form (a blob's fraction-free size,
    // well-formed links): the same problems.
    auto cbor = EncodeRecordJson(c["value"]);
    if (!cbor) continue;
    auto fromCbor = ReadLexValue(std::span<const uint8_t>(*cbor));
    if (!fromCbor) continue;  // the data model refuses it before any lexicon is asked
    ++viaCbor;
    // Compares the full lists, not just the verdict and first path, so the two forms of a record
    // cannot drift apart in later problems either.
    EXPECT_EQ(ValidateLexRecord(**record, nsid, *fromCbor, rkey), problems) << "from DAG-CBOR";
  }
  // Both skips above are silent, so this count makes sure that the comparison through DAG-CBOR
  // really took place for a good share of the cases.
  EXPECT_GT(viaCbor, 150u);
}

TEST(LexiconReference, ProblemsNameTheRuleWithItsNumbers) {
  const nlohmann::json fixture = ReadFixture();
  LexiconCatalog catalog = FixtureCatalog(fixture);
  auto post = catalog.RecordType("app.bsky.feed.post");
  ASSERT_TRUE(post.has_value() && *post);
  nlohmann::json record = {{"$type", "app.bsky.feed.post"},
                           {"text", std::string(3214, 'a')},
                           {"createdAt", "2024-01-01T00:00:00Z"}};
  auto value = ReadLexValue(record);
  ASSERT_TRUE(value.has_value());
  // The record key is a well-formed tid, which leaves the length of the text as the one problem.
  auto problems = ValidateLexRecord(**post, "app.bsky.feed.post", *value, "3jzfcijpj2z2a");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text(), ".text: 3,214 bytes, at most 3,000");

  // Puts the first fault right, so that the new list shows just the three faults set up next.
  record["text"] = "ok";
  record["langs"] = {"en", "de", "fr", "it"};
  record["embed"] = {{"$type", "app.bsky.embed.images"},
                     {"images", {{{"alt", ""}, {"image", {{"$type", "blob"},
                                                          {"ref", {{"$link", "bafkreibme22gw2h7y2h7tg2fhqotaqjucnbc24deqo72b6mkl2egezxhvy"}}},
                                                          {"mimeType", "text/plain"},
                                                          {"size", 1200000}}}}}}};
  // The value points into the record's texts, so it has to be read anew after the record was
  // changed.
  value = ReadLexValue(record);
  ASSERT_TRUE(value.has_value());
  problems = ValidateLexRecord(**post, "app.bsky.feed.post", *value, "self");
  std::vector<std::string> texts;
  for (const auto& p : problems) texts.push_back(p.Text());
  // Validation goes on after a problem and collects them all. The record key comes first, with "."
  // standing for the record itself, and the element of the array is named by its index.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       ".: record key \"self\" is not a valid tid",
                       ".embed.images[0].image: MIME type \"text/plain\" not accepted (image/*)",
                       ".langs: 4 elements, at most 3",
                   }));
}

TEST(LexiconReference, QuotedValuesAreCutAtACharacterAndControlsHidden) {
  const nlohmann::json fixture = ReadFixture();
  LexiconCatalog catalog = FixtureCatalog(fixture);
  auto all = catalog.RecordType("com.example.lexcheck.all");
  ASSERT_TRUE(all.has_value() && *all);
  // Starts with an escape character, which must come out as "?", then 150 two-byte characters.
  // That is 304 bytes in all, long enough for the quote to be cut.
  std::string text = "\x1b[2J";
  for (int i = 0; i < 150; ++i) text += "\xC3\xA9";  // é
  // The fields req and dflt are filled in so that the value of en is the only thing to complain
  // about.
  nlohmann::json record = {{"$type", "com.example.lexcheck.all"}, {"req", "r"}, {"dflt", "d"},
                           {"en", text}};
  auto value = ReadLexValue(record);
  ASSERT_TRUE(value.has_value());
  auto problems = ValidateLexRecord(**all, "com.example.lexcheck.all", *value);
  ASSERT_EQ(problems.size(), 1u);
  const std::string& rule = problems[0].rule;
  EXPECT_TRUE(rule.starts_with("\"?[2J\xC3\xA9")) << rule;
  EXPECT_NE(rule.find("...\" is not one of \"a\", \"b\""), std::string::npos) << rule;
  // A cut between the two bytes of a character would leave invalid UTF-8, which the searches above
  // would not notice.
  EXPECT_TRUE(IsValidUtf8(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(rule.data()), rule.size())));
}

}  // namespace
}  // namespace kelpo::atproto

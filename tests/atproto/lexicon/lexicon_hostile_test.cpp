// Hostile lexicons end in a clear error, in bounded time and memory: reference cycles, very
// deep definitions, huge documents, endless chains of documents, deeply nested values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_schema.h"
#include "atproto/lexicon/lexicon_test_support.h"
#include "atproto/lexicon/lexicon_validator.h"
#include "atproto/lexicon/lexicon_value.h"

namespace kelpo::atproto {
namespace {

using testing::MemorySource;

// Builds catalogs from documents held in memory and pushes each past one limit, expecting a
// refusal or a single problem. CatalogOf wraps the documents, RecordDoc writes one as text so that
// it goes through the real parser, and Check takes a record through type lookup, value reading and
// validation. Limits on size and depth of a document act when it is parsed, the limit on documents
// acts while references are loaded, and cycles and long chains of references come out as problems
// at validation.
LexiconCatalog CatalogOf(std::map<std::string, std::string> docs, MemorySource** source = nullptr) {
  auto memory = std::make_unique<MemorySource>(std::move(docs));
  if (source) *source = memory.get();
  std::vector<std::unique_ptr<LexiconSource>> sources;
  sources.push_back(std::move(memory));
  return LexiconCatalog(std::move(sources));
}

// The record is stored as "main" after the other definitions are in place, so it would replace a
// "main" passed in defs. The default is an empty object rather than null, since definitions are
// added to it by name.
std::string RecordDoc(const std::string& id, const nlohmann::json& properties,
                      const nlohmann::json& defs = nlohmann::json::object()) {
  nlohmann::json doc = {{"lexicon", 1}, {"id", id}, {"defs", defs}};
  doc["defs"]["main"] = {{"type", "record"},
                         {"key", "any"},
                         {"record", {{"type", "object"}, {"properties", properties}}}};
  return doc.dump();
}

// Uses EXPECT and early returns because ASSERT cannot be used in a function that returns a value.
// An empty result after such a failure looks like a valid record, but the test has already failed
// by then.
std::vector<LexProblem> Check(LexiconCatalog& catalog, const std::string& nsid,
                              const nlohmann::json& record) {
  auto type = catalog.RecordType(nsid);
  EXPECT_TRUE(type.has_value() && *type) << (type ? "none" : type.error().message);
  if (!type || !*type) return {};
  auto value = ReadLexValue(record);
  EXPECT_TRUE(value.has_value());
  if (!value) return {};
  return ValidateLexRecord(**type, nsid, *value);
}

TEST(LexiconHostile, CyclicReferencesAreAProblemNotAHang) {
  // The circle crosses documents: x leads to #a, that to com.example.other#b, and that back to
  // com.example.cycle#a. No type with a rule of its own is ever reached, so the one problem is
  // placed at the field.
  LexiconCatalog catalog = CatalogOf({
      {"com.example.cycle",
       RecordDoc("com.example.cycle", {{"x", {{"type", "ref"}, {"ref", "#a"}}}},
                 {{"a", {{"type", "ref"}, {"ref", "com.example.other#b"}}}})},
      {"com.example.other",
       nlohmann::json({{"lexicon", 1},
                       {"id", "com.example.other"},
                       {"defs", {{"b", {{"type", "ref"}, {"ref", "com.example.cycle#a"}}}}}})
           .dump()},
  });
  auto problems = Check(catalog, "com.example.cycle", {{"$type", "com.example.cycle"}, {"x", 1}});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, ".x");
  EXPECT_NE(problems[0].rule.find("cyclic reference"), std::string::npos) << problems[0].rule;
}

TEST(LexiconHostile, AChainOfTenThousandReferencesEndsAtTheHopLimit) {
  nlohmann::json defs = nlohmann::json::object();
  // d0 refers to d1 and so on up to d10000, an integer that would accept the value 1, so just the
  // number of hops can cause the refusal. The definitions lie side by side, and their text of
  // roughly 380,000 bytes is below the size limit.
  for (int i = 0; i < 10000; ++i) {
    defs["d" + std::to_string(i)] = {{"type", "ref"}, {"ref", "#d" + std::to_string(i + 1)}};
  }
  defs["d10000"] = {{"type", "integer"}};
  LexiconCatalog catalog = CatalogOf(
      {{"com.example.chain", RecordDoc("com.example.chain", {{"x", {{"type", "ref"}, {"ref", "#d0"}}}}, defs)}});
  auto problems = Check(catalog, "com.example.chain", {{"$type", "com.example.chain"}, {"x", 1}});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Text(), ".x: references nested deeper than 32");
}

TEST(LexiconHostile, DeepDefinitionsAreRefusedWhenRead) {
  // 10,000 arrays of arrays, and 10,000 objects of objects.
  std::string items = R"({"type":"integer"})";
  // An array level opens one brace and an object level two, which is why the closing parts differ.
  // The texts come to about 250,000 and 370,000 bytes, below the size limit, so depth is what
  // refuses them. The same goes for the million brackets at the end.
  std::string deepArrays, deepObjects;
  for (int i = 0; i < 10000; ++i) {
    deepArrays += R"({"type":"array","items":)";
    deepObjects += R"({"type":"object","properties":{"p":)";
  }
  deepArrays += items + std::string(10000, '}');
  deepObjects += items;
  for (int i = 0; i < 10000; ++i) deepObjects += "}}";
  for (const std::string& deep : {deepArrays, deepObjects}) {
    const std::string doc = R"({"lexicon":1,"id":"com.example.deep","defs":{"main":)" + deep + "}}";
    auto parsed = ParseLexiconDocument(doc);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, "nested deeper than 64 levels");
  }
  // An unbalanced text of brackets is refused the same way, without building anything.
  EXPECT_FALSE(ParseLexiconDocument(std::string(1000000, '[')).has_value());
}

TEST(LexiconHostile, HugeDocumentsAreRefusedBeforeTheyAreParsed) {
  nlohmann::json props = nlohmann::json::object();
  // Some 27 bytes for each property make about 1,069,000 bytes in all, slightly more than the
  // 1,048,576 allowed. The document is otherwise well formed, so its size is the sole reason to
  // refuse it.
  for (int i = 0; i < 40000; ++i) props["p" + std::to_string(i)] = {{"type", "string"}};
  const std::string doc = RecordDoc("com.example.huge", props);
  // Checks the test's own premise: with a higher limit this document would no longer be too large.
  ASSERT_GT(doc.size(), kMaxLexiconBytes);
  auto parsed = ParseLexiconDocument(doc);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().message, "document of " + WithThousands(uint64_t(doc.size())) +
                                        " bytes, at most 1,048,576");
  LexiconCatalog catalog = CatalogOf({{"com.example.huge", doc}});
  auto type = catalog.RecordType("com.example.huge");
  ASSERT_FALSE(type.has_value());
  // Through the catalog the same refusal also names the document, which the parser alone cannot
  // know.
  EXPECT_NE(type.error().message.find("com.example.huge.json: document of"), std::string::npos)
      << type.error().message;
}

TEST(LexiconHostile, AnEndlessChainOfDocumentsStopsAtTheDocumentLimit) {
  // Each document refers to the next; a source that makes them up as it is asked.
  class Endless : public LexiconSource {
   public:
    Result<std::optional<std::string>> Fetch(const std::string& nsid) override {
      ++fetches;
      // The number after the last "n" picks the next link: com.example.n7 yields a document that
      // refers to com.example.n8#main. A document is returned for each number, so the chain has no
      // end of its own.
      const int n = std::stoi(nsid.substr(nsid.rfind('n') + 1));
      return std::optional<std::string>(RecordDoc(
          nsid, {{"x", {{"type", "ref"}, {"ref", "com.example.n" + std::to_string(n + 1) + "#main"}}}}));
    }
    std::string Name() const override { return "endless"; }
    int fetches = 0;
  };
  auto endless = std::make_unique<Endless>();
  Endless* source = endless.get();
  std::vector<std::unique_ptr<LexiconSource>> sources;
  sources.push_back(std::move(endless));
  LexiconCatalog catalog(std::move(sources));
  auto type = catalog.RecordType("com.example.n0");
  // Reaching the limit must not spoil the first document: its record type is still usable.
  ASSERT_TRUE(type.has_value() && *type);
  EXPECT_LE(source->fetches, int(kMaxLexiconDocuments));
  // The record refers to a record type: a clear problem, not a walk down the chain.
  const nlohmann::json record = {{"$type", "com.example.n0"}, {"x", {{"x", 1}}}};
  auto value = ReadLexValue(record);  // its texts point into `record`
  ASSERT_TRUE(value.has_value());
  auto problems = ValidateLexRecord(**type, "com.example.n0", *value);
  ASSERT_EQ(problems.size(), 1u);
  // The field x refers to com.example.n1#main, a record, and the check stops there. The path is
  // therefore ".x" and not ".x.x".
  EXPECT_EQ(problems[0].Text(), ".x: a record definition cannot hold a value");
}

TEST(LexiconHostile, SelfNestingTypesAreBoundedByTheValuesNesting) {
  LexiconCatalog catalog = CatalogOf({{"com.example.nest",
      RecordDoc("com.example.nest", {{"n", {{"type", "ref"}, {"ref", "#node"}}}},
                {{"node", {{"type", "object"},
                           {"properties", {{"kids", {{"type", "array"},
                                                     {"items", {{"type", "union"}, {"refs", {"#node"}}}}}}}}}}})}});
  nlohmann::json node = {{"$type", "com.example.nest#node"}, {"kids", nlohmann::json::array()}};
  // Each round puts two copies of the tree under a new node, so 12 rounds give 8,191 nodes, 13
  // deep. Trying types repeatedly at each level would make the work explode. With an object and an
  // array for each node the value stays well below the nesting limit of 128.
  for (int i = 0; i < 12; ++i) node = {{"$type", "com.example.nest#node"}, {"kids", {node, node}}};
  // Each node of the value is checked once, against one type; a value nested past the data
  // model's limit is refused when read.
  auto problems = Check(catalog, "com.example.nest", {{"$type", "com.example.nest"}, {"n", node}});
  EXPECT_TRUE(problems.empty());
  nlohmann::json deep = 1;
  // json::array makes the wrapping explicit, where plain braces around a single element may be
  // taken as a copy.
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  auto value = ReadLexValue(deep);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "nesting deeper than 128");
}

TEST(LexiconHostile, MalformedDocumentsSayWhatIsWrongWhere) {
  struct Case {
    std::string doc;
    std::string error;
  };
  // Faults inside a definition are reported with the path to it, down to
  // "defs.main.record.properties.t" for an array without items. "nope" fails as an id for lack of
  // dots, and "#a#b" for its second "#". Messages are compared whole, so the path counts as much
  // as the wording.
  const std::vector<Case> cases = {
      {"not json", "not valid JSON"},
      {R"({"lexicon":2,"id":"a.b.c","defs":{}})", "lexicon: must be 1"},
      {R"({"lexicon":1,"id":"nope","defs":{}})", "id: must be an NSID"},
      {R"({"lexicon":1,"id":"a.b.c","defs":{"main":{"type":"string","maxLength":-1}}})",
       "defs.main: maxLength must be a non-negative integer"},
      {R"({"lexicon":1,"id":"a.b.c","defs":{"main":{"type":"record","record":{"type":"object","properties":{"t":{"type":"array"}}}}}})",
       "defs.main.record.properties.t: items missing"},
      {R"({"lexicon":1,"id":"a.b.c","defs":{"x":{"type":"ref","ref":"#a#b"}}})",
       "defs.x: invalid reference #a#b"},
      {R"({"lexicon":1,"id":"a.b.c","defs":{"x":{"type":"object","required":["q"],"properties":{}}}})",
       "defs.x: required property \"q\" not defined"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseLexiconDocument(c.doc);
    ASSERT_FALSE(parsed.has_value()) << c.doc;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

}  // namespace
}  // namespace kelpo::atproto

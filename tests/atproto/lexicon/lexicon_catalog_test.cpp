// Where the catalog finds documents: the user's folders before the shipped ones, flat or
// nested file names, each document read once, broken ones reported with their place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "atproto/lexicon/lexicon_catalog.h"
#include "atproto/lexicon/lexicon_test_support.h"

namespace kelpo::atproto {
namespace {

namespace fs = std::filesystem;

// Gives each test that needs real files a scratch folder of its own, which SetUp creates and
// TearDown removes. Such a test writes small lexicon documents there with Write and Doc, builds a
// catalog over the folders and asks it for documents or record types. The tests without this
// fixture either serve documents from memory, where fetches can be counted, or walk the shipped
// folder. Throughout, a lookup has two layers to check: whether it succeeded, and whether the
// pointer it gave is null.
class LexiconCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("kelpo-lexicon-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder of this name, and its files would be found
    // by the catalog.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the folders on the way and returns the folder of the file, not the file itself. The
  // stream is a temporary, so it is flushed and closed by the end of its statement, before a
  // catalog can read the file.
  std::string Write(const std::string& rel, const std::string& text) {
    const fs::path path = root_ / rel;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.parent_path().string();
  }

  static std::string Doc(const std::string& id, const std::string& description) {
    return nlohmann::json({{"lexicon", 1},
                           {"id", id},
                           {"description", description},
                           {"defs", {{"main", {{"type", "record"},
                                               {"key", "tid"},
                                               {"record", {{"type", "object"}}}}}}}})
        .dump();
  }

  fs::path root_;
};

TEST_F(LexiconCatalogTest, TheUsersFolderWinsOverTheShippedOne) {
  Write("user/app.bsky.feed.post.json", Doc("app.bsky.feed.post", "mine"));
  const std::string shipped = std::string(KELPO_SOURCE_DIR) + "/share/lexicons";
  // The program path is empty here, so the shipped folder comes from the last argument alone.
  LexiconCatalog catalog =
      FolderCatalog(LexiconFolders({(root_ / "user").string()}, "", shipped));
  auto post = catalog.Document("app.bsky.feed.post");
  ASSERT_TRUE(post.has_value() && *post);
  EXPECT_EQ((*post)->description, "mine");
  // What the user's folder lacks comes from the shipped one.
  auto like = catalog.Document("app.bsky.feed.like");
  ASSERT_TRUE(like.has_value() && *like);
  EXPECT_EQ((*like)->id, "app.bsky.feed.like");
  auto missing = catalog.Document("com.example.nothing");
  // A document that no folder has is not an error: the lookup succeeds with a null pointer.
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, nullptr);
}

TEST_F(LexiconCatalogTest, NestedFileNamesAreFoundAndIdsMustMatch) {
  const std::string dir = Write("lex/com/example/thing.json", Doc("com.example.thing", "nested"));
  // The file name promises com.example.liar but the id inside differs. Looking it up must fail
  // with the path of the file rather than hand out a document under the wrong name.
  Write("lex/com.example.liar.json", Doc("com.example.other", "wrong id"));
  LexiconCatalog catalog = FolderCatalog({(root_ / "lex").string()});
  auto thing = catalog.RecordType("com.example.thing");
  ASSERT_TRUE(thing.has_value() && *thing);
  EXPECT_EQ((*thing)->key, "tid");
  auto liar = catalog.RecordType("com.example.liar");
  ASSERT_FALSE(liar.has_value());
  EXPECT_EQ(liar.error().message,
            (root_ / "lex").string() + "/com.example.liar.json: id is com.example.other");
}

TEST_F(LexiconCatalogTest, ShippedFolderIsFoundBesideTheProgram) {
  // The file is there to make the folder exist. From prefix/bin/kelpo the search reaches
  // prefix/share, and from build/kelpo it reaches build/share, so installed and build layouts both
  // work.
  Write("prefix/share/kelpo/lexicons/x.json", "{}");
  EXPECT_EQ(LexiconFolders({"a"}, (root_ / "prefix/bin/kelpo").string(), ""),
            (std::vector<std::string>{"a", (root_ / "prefix/share/kelpo/lexicons").string()}));
  Write("build/share/kelpo/lexicons/x.json", "{}");
  EXPECT_EQ(LexiconFolders({}, (root_ / "build/kelpo").string(), ""),
            (std::vector<std::string>{(root_ / "build/share/kelpo/lexicons").string()}));
  // A folder given outright replaces the search, even though build/share/kelpo/lexicons exists at
  // this point.
  EXPECT_EQ(LexiconFolders({}, (root_ / "build/kelpo").string(), "/set"),
            (std::vector<std::string>{"/set"}));
  EXPECT_TRUE(LexiconFolders({}, (root_ / "nowhere/kelpo").string(), "").empty());
}

TEST(LexiconCatalog, EachDocumentIsAskedForOnceAndReferencesAreLinked) {
  std::map<std::string, std::string> docs = {
      {"com.example.a",
       R"({"lexicon":1,"id":"com.example.a","defs":{"main":{"type":"record","record":{"type":"object","properties":{"b":{"type":"ref","ref":"com.example.b#x"},"c":{"type":"union","refs":["com.example.c","#main"]}}}}}})"},
      {"com.example.b", R"({"lexicon":1,"id":"com.example.b","defs":{"x":{"type":"integer"}}})"},
  };
  auto memory = std::make_unique<testing::MemorySource>(docs);
  // Taken before the move, because the catalog owns the source afterwards. Moving the unique_ptr
  // does not move the object, so the pointer stays good while the catalog keeps it.
  testing::MemorySource* source = memory.get();
  std::vector<std::unique_ptr<LexiconSource>> sources;
  sources.push_back(std::move(memory));
  LexiconCatalog catalog(std::move(sources));
  auto a = catalog.RecordType("com.example.a");
  ASSERT_TRUE(a.has_value() && *a);
  EXPECT_EQ(source->fetches, 3);  // a, b and the missing c
  const auto& props = (*a)->record->properties;
  ASSERT_EQ(props.size(), 2u);
  ASSERT_NE(props[0].type->target, nullptr);
  EXPECT_EQ(props[0].type->target->kind, LexKind::Integer);
  // Targets stand in the same order as refs, so a missing document leaves a null in its place and
  // a text in unresolved. "#main" resolves to the very object that was returned, without another
  // fetch.
  EXPECT_EQ(props[1].type->targets[0], nullptr);
  EXPECT_EQ(props[1].type->targets[1], *a);
  EXPECT_EQ(props[1].type->unresolved, (std::vector<std::string>{"no document com.example.c"}));
  // Neither a known document nor one known to be missing is fetched again, so the count stays at
  // 3.
  ASSERT_TRUE(catalog.RecordType("com.example.a").has_value());
  ASSERT_TRUE(catalog.Document("com.example.c").has_value());
  EXPECT_EQ(source->fetches, 3);
  auto notRecord = catalog.RecordType("com.example.b");
  ASSERT_FALSE(notRecord.has_value());
  EXPECT_EQ(notRecord.error().message, "the lexicon com.example.b does not define a record");
}

// Every reference of `t` and the types inside it has its target.
void ExpectLinked(const LexType* t, const std::string& where) {
  // Types without items or record pass null here, which ends the recursion.
  if (!t) return;
  EXPECT_TRUE(t->unresolved.empty()) << where << ": " << t->unresolved.front();
  if (t->kind == LexKind::Ref) {
    EXPECT_NE(t->target, nullptr) << where << " " << t->ref;
  }
  for (size_t i = 0; i < t->targets.size(); ++i) {
    EXPECT_NE(t->targets[i], nullptr) << where << " " << t->refs[i];
  }
  // The walk follows the types held inside this one and never a reference's target, so it ends
  // even where lexicons refer to each other in a circle.
  ExpectLinked(t->items.get(), where + ".items");
  ExpectLinked(t->record.get(), where + ".record");
  for (const auto& p : t->properties) ExpectLinked(p.type.get(), where + "." + p.name);
}

TEST(LexiconCatalog, EveryShippedDocumentReadsAndEveryReferenceResolves) {
  const std::string shipped = std::string(KELPO_SOURCE_DIR) + "/share/lexicons";
  LexiconCatalog catalog = FolderCatalog({shipped});
  size_t documents = 0;
  for (const auto& entry : fs::directory_iterator(shipped)) {
    const std::string name = entry.path().filename().string();
    // SOURCE.json describes the collection and is no lexicon itself. Cutting the five characters
    // of ".json" from the other names leaves the id to ask for.
    if (!name.ends_with(".json") || name == "SOURCE.json") continue;
    const std::string nsid = name.substr(0, name.size() - 5);
    auto doc = catalog.Document(nsid);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    ASSERT_NE(*doc, nullptr) << nsid;
    for (const auto& def : (*doc)->defs) ExpectLinked(def.type.get(), nsid + "#" + def.name);
    ++documents;
  }
  // Without a lower bound the loop would pass on an almost empty folder. The count in SOURCE.json
  // then catches a document added or lost.
  EXPECT_GT(documents, 300u);
  auto source = nlohmann::json::parse(std::ifstream(shipped + "/SOURCE.json"));
  EXPECT_EQ(source["documents"].get<size_t>(), documents);
  EXPECT_EQ(source["package"], "@atproto/api");
}

}  // namespace
}  // namespace kelpo::atproto

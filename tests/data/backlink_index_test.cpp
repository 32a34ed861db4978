// The backlink index: references found in records (URIs, DIDs, links, with their paths), the
// records that refer to one, kept true by live commits, and bounded on hostile records.
#include "data/backlink_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "atproto/encoding/cbor_writer.h"
#include "data/models/repo_snapshot.h"
#include "support/live_repo.h"

namespace kelpo {
namespace {

using testing::LiveRepo;
using Backlink = BacklinkIndex::Backlink;
using nlohmann::json;

// The repository and the URIs below share this DID, so kUri + kPost + "3parent22222a" names a
// record inside the same repository that the fixture commits.
constexpr const char* kDid = "did:plc:backlinksfixture2222222";
const std::string kPost = "app.bsky.feed.post/";
const std::string kUri = std::string("at://") + kDid + "/";

// The encoder's result is unwrapped without a check, so callers must pass JSON that it accepts; a
// failure is not reported here.
std::vector<uint8_t> Cbor(const json& record) { return atproto::EncodeRecordJson(record).value(); }

// Hashes the record's CBOR encoding under 0x71, the DAG-CBOR codec, so the text names the record's
// block by its content. A change of one field gives another CID.
std::string CidText(const json& record) {
  const auto bytes = Cbor(record);
  return atproto::Cid::Sha256(0x71, bytes).String();
}

// Shared by the commit and by every CidText(kParent), so the stored block and the references to it
// agree. Build both from this value if the parent's text ever changes.
const json kParent = LiveRepo::Post("the parent");

// A reply to the parent: root and parent name it twice, which counts once.
json Reply(const std::string& text) {
  json r = LiveRepo::Post(text);
  // Both entries hold the same URI, and the tests expect it once, at .reply.parent.uri. The "cid"
  // beside it is plain text and not a $link, so no reference is expected for it.
  r["reply"] = {{"root", {{"uri", kUri + kPost + "3parent22222a"}, {"cid", CidText(kParent)}}},
                {"parent", {{"uri", kUri + kPost + "3parent22222a"}, {"cid", CidText(kParent)}}}};
  return r;
}

// A small repository with known references: a parent post, a reply to it, a like of it, a
// record holding a link to its block and one naming a DID only.
struct Fixture {
  // Kept after the snapshot is made: the live commit test goes on committing here, on top of the
  // state that the snapshot was loaded from.
  LiveRepo repo{kDid};
  std::filesystem::path file;
  // Stays null when the load fails, so each test asserts it before use.
  RepoSnapshot::Ptr snapshot;

  Fixture() {
    json like = {{"$type", "app.bsky.feed.like"},
                 {"subject", {{"uri", kUri + kPost + "3parent22222a"}, {"cid", CidText(kParent)}}},
                 {"createdAt", "2024-01-01T00:00:00.000Z"}};
    // The link sits in the second element, so its expected path carries the index: .items[1].ref.
    // This record holds no URI of the parent, so only the CID can tie the two together.
    json linked = {{"$type", "com.example.linked"},
                   {"items", json::array({{{"other", "x"}}, {{"ref", {{"$link", CidText(kParent)}}}}})}};
    json follow = {{"$type", "app.bsky.graph.follow"}, {"subject", "did:plc:someoneelse22222222222"},
                   {"createdAt", "2024-01-01T00:00:00.000Z"}};
    repo.Commit({{kPost + "3parent22222a", kParent},
                 {kPost + "3reply222222a", Reply("a reply")},
                 {"app.bsky.feed.like/3like2222222a", like},
                 {"com.example.linked/one", linked},
                 {"app.bsky.graph.follow/3follow22222a", follow}});
    // The process id keeps test processes that run side by side apart. Two fixtures alive in one
    // process would share this file.
    file = std::filesystem::temp_directory_path() /
           ("kelpo-backlinks-" + std::to_string(::getpid()) + ".car");
    const auto car = repo.Car();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // FromFile reads the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(car.data()),
                                                static_cast<std::streamsize>(car.size()));
    auto got = RepoSnapshot::FromFile(file.string());
    EXPECT_TRUE(got) << got.error().message;
    // EXPECT does not stop the constructor, and ASSERT cannot be used in one, so the result is
    // unwrapped only after this check.
    if (got) snapshot = *got;
  }
  ~Fixture() { std::filesystem::remove(file); }
};

// Runs the same record through the CBOR and the JSON scan and holds both to one list of targets
// and paths, then does the same for the two scans that give keys only.
TEST(BacklinkIndexTest, ScanFindsUrisDidsAndLinksWithTheirPathsEachTargetOnce) {
  // The DID stands inside a longer text. A reference has to be the whole string, so this one is
  // missing from the expected list.
  json record = Reply("text naming did:plc:notareference");
  const std::string blob = atproto::Cid::Sha256(0x55, std::vector<uint8_t>{1, 2, 3}).String();
  // The blob's link is expected at the path of "ref" itself: the JSON wrapper "$link" adds no step
  // of its own.
  record["embed"] = {{"images", json::array({{{"alt", ""}, {"image", {{"$type", "blob"}, {"ref", {{"$link", blob}}}, {"mimeType", "image/png"}, {"size", 3}}}}})}};
  record["facets"] = json::array({{{"features", json::array({{{"did", "did:plc:mentioned2222222222222"}}})}}});
  // A key with a space cannot be written as .name, so its path takes the bracketed and quoted
  // form.
  record["weird key"] = "at://did:plc:x/y/z";
  // Listed in path order. The bracketed path comes last because '[' sorts after '.' in ASCII.
  const std::vector<FoundReference> want{
      {blob, ".embed.images[0].image.ref"},
      {"did:plc:mentioned2222222222222", ".facets[0].features[0].did"},
      {kUri + kPost + "3parent22222a", ".reply.parent.uri"},
      {"at://did:plc:x/y/z", "[\"weird key\"]"},
  };
  // Sorts by path, the order of the expected list, so results can be compared index by index
  // whatever order a scan reports them in.
  auto byTarget = [](std::vector<FoundReference> refs) {
    std::sort(refs.begin(), refs.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return refs;
  };
  auto fromCbor = byTarget(ScanRecordReferences(Cbor(record)));
  auto fromJson = byTarget(ScanRecordJsonReferences(record.dump()));
  ASSERT_EQ(fromCbor.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fromCbor[i].target, want[i].target);
    EXPECT_EQ(fromCbor[i].path, want[i].path);
    EXPECT_EQ(fromJson[i].target, want[i].target);
    EXPECT_EQ(fromJson[i].path, want[i].path);
  }
  // The load's lean pass and a live record's JSON give the same keys, one per target.
  auto sorted = [](std::vector<BacklinkIndex::TargetKey> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  // A link is keyed by the CID's binary form, while DIDs and URIs are keyed by their text.
  std::vector<BacklinkIndex::TargetKey> wantKeys{
      BacklinkIndex::KeyOfCid(atproto::Cid::Parse(blob)->Bytes()),
      BacklinkIndex::KeyOfText("did:plc:mentioned2222222222222"),
      BacklinkIndex::KeyOfText(kUri + kPost + "3parent22222a"),
      BacklinkIndex::KeyOfText("at://did:plc:x/y/z")};
  EXPECT_EQ(sorted(BacklinkIndex::ScanKeys(Cbor(record))), sorted(wantKeys));
  EXPECT_EQ(sorted(BacklinkIndex::ScanJsonKeys(record.dump())), sorted(wantKeys));
  EXPECT_TRUE(ScanRecordJsonReferences("not json").empty());
  // The two bytes open a CBOR map of one pair and a one-byte text key, then end. Truncated input
  // gives an empty result.
  EXPECT_TRUE(ScanRecordReferences(std::vector<uint8_t>{0xa1, 0x61}).empty());
}

// Asks by record path and expects referrers by URI and by block CID in one list, sorted by path:
// the like, the reply, then the linked record.
TEST(BacklinkIndexTest, TheRecordsReferringToOneEachOnceInPathOrder) {
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  ASSERT_TRUE(f.snapshot->Backlinks());
  const std::vector<Backlink> want{{"app.bsky.feed.like/3like2222222a", ".subject.uri"},
                                   {"app.bsky.feed.post/3reply222222a", ".reply.parent.uri"},
                                   {"com.example.linked/one", ".items[1].ref"}};
  EXPECT_EQ(f.snapshot->BacklinksTo(kPost + "3parent22222a"), want);
  EXPECT_EQ(f.snapshot->BacklinkCount(kPost + "3parent22222a"), 3u);
  // The second argument caps the list: one entry out of three.
  EXPECT_EQ(f.snapshot->BacklinksTo(kPost + "3parent22222a", 1).size(), 1u);
  EXPECT_EQ(f.snapshot->BacklinkCount(kPost + "3reply222222a"), 0u);
  EXPECT_EQ(f.snapshot->BacklinkCount("no.such/record"), 0u);
  // The DID the follow names is indexed too.
  EXPECT_EQ(f.snapshot->Backlinks()->RecordsReferringTo(f.snapshot->Repository(),
                                                        "did:plc:someoneelse22222222222", {}),
            std::vector<std::string>{"app.bsky.graph.follow/3follow22222a"});
  // A default-constructed snapshot has no repository loaded and still answers with zero.
  EXPECT_EQ(RepoSnapshot().BacklinkCount("a/b"), 0u);
}

// Chains three live commits, each applied to the snapshot that the previous one returned, and
// checks the count after each: 3, 4, 2, 1.
TEST(BacklinkIndexTest, ALiveCommitKeepsTheCountTrue) {
  Fixture f;
  ASSERT_TRUE(f.snapshot);
  const std::string parent = kPost + "3parent22222a";
  // Commits to the fixture's repository, then builds by hand the verified commit that describes
  // it. The repository has a single running state, so `on` must be the snapshot of the commit just
  // before.
  auto apply = [&](const RepoSnapshot& on, const std::vector<LiveRepo::Change>& changes) {
    // Has to come first: Rev, Data and CommitCid are read below as they stand after this commit.
    auto event = f.repo.Commit(changes);
    atproto::VerifiedCommit v;
    v.commit.did = kDid;
    v.commit.version = 3;
    v.commit.rev = f.repo.Rev();
    v.commit.data = f.repo.Data();
    v.commitCid = f.repo.CommitCid();
    std::vector<std::string> texts;
    for (const auto& c : changes) {
      atproto::RepoOp op;
      op.path = c.path;
      // A change without a record is a deletion, which carries no CID and an empty text.
      op.action = c.record ? atproto::RepoOpAction::Create : atproto::RepoOpAction::Delete;
      if (c.record) op.cid = atproto::Cid::Sha256(0x71, Cbor(*c.record));
      v.ops.push_back(op);
      // One text for each operation, at the same index, deletions included.
      texts.push_back(c.record ? c.record->dump() : "");
    }
    auto next = on.WithLiveCommit(v, texts);
    EXPECT_TRUE(next) << next.error().message;
    return next ? *next : nullptr;
  };
  // A second reply arrives: four records refer to the parent, the earlier snapshot still says three.
  auto withReply = apply(*f.snapshot, {{kPost + "3second22222a", Reply("another")}});
  ASSERT_TRUE(withReply);
  EXPECT_EQ(withReply->BacklinkCount(parent), 4u);
  // Index 2 follows from path order: the like, 3reply222222a, then 3second22222a.
  EXPECT_EQ(withReply->BacklinksTo(parent)[2], (Backlink{kPost + "3second22222a", ".reply.parent.uri"}));
  EXPECT_EQ(f.snapshot->BacklinkCount(parent), 3u);
  // The first reply is edited to refer to nothing and the like is deleted.
  auto edited = apply(*withReply, {{kPost + "3reply222222a", LiveRepo::Post("edited")},
                                   {"app.bsky.feed.like/3like2222222a", std::nullopt}});
  ASSERT_TRUE(edited);
  // Four, less the edited reply and the deleted like.
  EXPECT_EQ(edited->BacklinkCount(parent), 2u);
  EXPECT_EQ(edited->BacklinksTo(parent),
            (std::vector<Backlink>{{kPost + "3second22222a", ".reply.parent.uri"},
                                   {"com.example.linked/one", ".items[1].ref"}}));
  // The live reply deleted again.
  auto deleted = apply(*edited, {{kPost + "3second22222a", std::nullopt}});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->BacklinkCount(parent), 1u);
}

TEST(BacklinkIndexTest, ARecordOfAHundredThousandReferencesIsBounded) {
  json many = json::array();
  // Adding to 1000000 keeps seven digits throughout, so the DIDs are distinct and of equal length.
  for (int i = 0; i < 100000; ++i) many.push_back("did:plc:" + std::to_string(1000000 + i) + "aaaaaaaaaaaaaaa");
  json record = {{"$type", "com.example.many"}, {"refs", many}};
  const auto bytes = Cbor(record);
  const auto fromCbor = ScanRecordReferences(bytes);
  EXPECT_EQ(fromCbor.size(), kMaxReferencesPerRecord);
  // The cap keeps references from the start of the list on, not from its end.
  EXPECT_EQ(fromCbor.front().path, ".refs[0]");
  EXPECT_EQ(ScanRecordJsonReferences(record.dump()).size(), kMaxReferencesPerRecord);

  // The same target a hundred thousand times is one reference.
  json same = {{"$type", "com.example.many"}, {"refs", json::array()}};
  for (int i = 0; i < 100000; ++i) same["refs"].push_back(kUri + kPost + "3parent22222a");
  EXPECT_EQ(ScanRecordReferences(Cbor(same)).size(), 1u);

  EXPECT_EQ(BacklinkIndex::ScanKeys(bytes).size(), kMaxReferencesPerRecord);
  EXPECT_EQ(BacklinkIndex::ScanJsonKeys(record.dump()).size(), kMaxReferencesPerRecord);
  // Sized for two records, numbered 0 and 1, so the number 7 below lies outside.
  BacklinkIndex::Builder builder(2);
  builder.Scan(0, bytes);
  builder.Scan(1, Cbor(same));
  builder.Scan(7, Cbor(same));  // no such record: nothing
  // Record 0 fills its cap and record 1 adds its single distinct target.
  EXPECT_EQ(builder.Finish()->SiteCount(), kMaxReferencesPerRecord + 1);
}

}  // namespace
}  // namespace kelpo

// RepoSnapshot: a live commit makes a new snapshot and leaves the earlier one as it was; the
// revision comes from the typed commit; the factories' errors.
#include "data/models/repo_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/models/pds.h"
#include "data/models/pds_fetch.h"
#include "data/repo_changes.h"
#include "support/fake_network.h"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using testing::FixtureRepoDir;

// The account of the fixture repository. `Commit` uses it unless told otherwise, so its commits
// match the loaded snapshot; a commit of another DID is refused by `WithLiveCommit`.
constexpr const char* kDid = "did:plc:kelpofixture22222222222a";
constexpr const char* kRev = "3lbc2xyz2222a";  // the fixture's commit
// Ends with the slash, so appending a record key gives a whole path: `kPost + "3lbc2aaaaaa2a"` is
// "app.bsky.feed.post/3lbc2aaaaaa2a".
const std::string kPost = "app.bsky.feed.post/";

// Hashes the text's bytes as they are, without encoding them as a record. The tests need only that
// equal texts give equal CIDs, so that an expected CID can be computed again from its text.
atproto::Cid CidOf(const std::string& text) {
  return atproto::Cid::Sha256(0x71, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Returns a value, so it cannot use `ASSERT_TRUE`, which returns void. A failed load is recorded
// here and gives null, and each caller asserts the pointer before using it.
RepoSnapshot::Ptr TwoCollections() {
  auto got = RepoSnapshot::FromFile(FixtureRepoDir() + "/two-collections.car");
  EXPECT_TRUE(got) << got.error().message;
  return got ? *got : nullptr;
}

// One operation as a test writes it. `Commit` splits it into a typed operation and a record text,
// held in two lists that share their order.
struct Op {
  atproto::RepoOpAction action;
  std::string path;
  std::string json;  // the record written; empty for a delete
};

// A commit of `did` at `rev` doing `ops`, with the record texts rendered.
std::pair<atproto::VerifiedCommit, std::vector<std::string>> Commit(const std::string& rev, const std::vector<Op>& ops,
                                                                    const std::string& did = kDid) {
  // Built by hand, with no signature set. The data and commit CIDs are hashed from texts that
  // contain `rev`, so commits at different revisions have different CIDs.
  atproto::VerifiedCommit v;
  v.commit.did = did;
  v.commit.version = 3;
  v.commit.rev = rev;
  v.commit.data = CidOf("data " + rev);
  v.commitCid = CidOf("commit " + rev);
  // No block is added here: the records' content reaches `WithLiveCommit` only as the texts in the
  // second half of the returned pair.
  v.blocks = std::make_shared<atproto::EventBlocks>();
  std::vector<std::string> json;
  for (const Op& op : ops) {
    atproto::RepoOp r;
    r.action = op.action;
    r.path = op.path;
    if (op.action != atproto::RepoOpAction::Delete) r.cid = CidOf(op.json);
    v.ops.push_back(r);
    // A delete adds its empty text too, so that `json[i]` belongs to `ops[i]` and the counts
    // agree. `WithLiveCommit` refuses a commit whose counts differ.
    json.push_back(op.json);
  }
  return {v, json};
}

TEST(RepoSnapshotTest, ALiveCommitMakesANewSnapshotAndLeavesTheEarlierOneAsItWas) {
  RepoSnapshot::Ptr earlier = TwoCollections();
  ASSERT_TRUE(earlier);
  // Copied out before the commit is applied, so that the checks on the earlier snapshot further
  // down compare it with its former content and not with itself.
  const std::string firstPost = *earlier->RecordJson(kPost + "3lbc2aaaaaa2a");
  const atproto::Cid earlierCommit = *earlier->CommitCid();

  // One operation of each kind. The delete takes the last profile record, so that collection must
  // leave the list, and the create opens a collection the fixture does not have.
  auto [v, json] = Commit("3lbc2xyz3333a", {{atproto::RepoOpAction::Update, kPost + "3lbc2aaaaaa2a", R"({"text":"edited"})"},
                                           {atproto::RepoOpAction::Delete, "app.bsky.actor.profile/self", ""},
                                           {atproto::RepoOpAction::Create, "app.bsky.graph.follow/3lbc2dddddd2a", R"({"f":1})"}});
  auto next = earlier->WithLiveCommit(v, json);
  ASSERT_TRUE(next) << next.error().message;
  const RepoSnapshot& now = **next;

  // The new snapshot: the commit's records, collections and revision.
  EXPECT_EQ(now.NSIDStringList(), (std::vector<std::string>{"app.bsky.feed.post", "app.bsky.graph.follow"}));
  EXPECT_EQ(now.RecordJson(kPost + "3lbc2aaaaaa2a").value(), R"({"text":"edited"})");
  EXPECT_EQ(now.RecordCid(kPost + "3lbc2aaaaaa2a").value(), CidOf(R"({"text":"edited"})"));
  EXPECT_EQ(now.RecordJson("app.bsky.actor.profile/self").error().message,
            "record not found: app.bsky.actor.profile/self");
  EXPECT_TRUE(now.RecordJson("app.bsky.actor.profile/self").error().Is(ErrorKind::NotFound));
  EXPECT_EQ(now.GetRecordIdsFor("app.bsky.graph.follow").ToVector(), std::vector<std::string>{"3lbc2dddddd2a"});
  // Still three: the update replaces the text of an existing post and adds no record id.
  EXPECT_EQ(now.GetRecordIdsFor("app.bsky.feed.post").size(), 3u);
  EXPECT_EQ(now.Rev(), "3lbc2xyz3333a");
  EXPECT_EQ(now.CommitCid().value(), v.commitCid);
  EXPECT_NE(now.CommitJson().value().find(R"("rev":"3lbc2xyz3333a")"), std::string::npos);
  EXPECT_TRUE(now.FollowedLive());
  ASSERT_TRUE(now.SinceLastLook() && now.SinceLastLook()->live);
  EXPECT_EQ(now.SinceLastLook()->live->changes.size(), 3u);
  // Both snapshots hold the same repository yet give different records, so the commit's changes
  // must be kept beside the repository and never written into it.
  EXPECT_EQ(now.SharedRepository(), earlier->SharedRepository()) << "the repository is shared, not copied";
  EXPECT_EQ(now.AccountDid(), earlier->AccountDid());

  // The earlier snapshot, as a view holding it still shows it.
  EXPECT_EQ(earlier->NSIDStringList(), (std::vector<std::string>{"app.bsky.actor.profile", "app.bsky.feed.post"}));
  EXPECT_EQ(earlier->RecordJson(kPost + "3lbc2aaaaaa2a").value(), firstPost);
  EXPECT_TRUE(earlier->RecordJson("app.bsky.actor.profile/self"));
  EXPECT_FALSE(earlier->RecordJson("app.bsky.graph.follow/3lbc2dddddd2a"));
  EXPECT_TRUE(earlier->GetRecordIdsFor("app.bsky.graph.follow").empty());
  EXPECT_EQ(earlier->Rev(), kRev);
  EXPECT_EQ(earlier->CommitCid().value(), earlierCommit);
  EXPECT_FALSE(earlier->FollowedLive());
  EXPECT_FALSE(earlier->SinceLastLook());

  // A second commit leaves the first one's snapshot as it was too, and the changes chain.
  auto [v2, json2] = Commit("3lbc2xyz4444a", {{atproto::RepoOpAction::Delete, kPost + "3lbc2bbbbbb2a", ""}});
  auto third = now.WithLiveCommit(v2, json2);
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_EQ((*third)->GetRecordIdsFor("app.bsky.feed.post").ToVector(),
            (std::vector<std::string>{"3lbc2aaaaaa2a", "3lbc2cccccc2a"}));
  // The second commit does not touch this post, so the edit must be carried over from the first.
  EXPECT_EQ((*third)->RecordJson(kPost + "3lbc2aaaaaa2a").value(), R"({"text":"edited"})");
  EXPECT_EQ(now.GetRecordIdsFor("app.bsky.feed.post").size(), 3u);
  EXPECT_TRUE(now.RecordJson(kPost + "3lbc2bbbbbb2a"));
  EXPECT_EQ(now.Rev(), "3lbc2xyz3333a");
  ASSERT_TRUE((*third)->SinceLastLook()->live);
  // Compares pointers: the new changes link to the very object `now` holds, which therefore has to
  // stay unmodified.
  EXPECT_EQ((*third)->SinceLastLook()->live->previous, now.SinceLastLook()->live);
  EXPECT_EQ((*third)->SinceLastLook()->live->before.rev, kRev) << "the changes run from the revision first shown";
}

TEST(RepoSnapshotTest, TheRevisionComesFromTheTypedCommit) {
  RepoSnapshot::Ptr loaded = TwoCollections();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Rev(), kRev);
  ASSERT_NE(loaded->SignedCommit(), nullptr);
  EXPECT_EQ(loaded->SignedCommit()->did, kDid);
  // The record form's commit text is what it shows, not what the revision is read from.
  Pds record(*loaded);
  EXPECT_NE(record.Commit.find(std::string("\"rev\":\"") + kRev + "\""), std::string::npos);
  // A text with a different revision, put in on purpose: if `Rev()` parsed this member, the next
  // check would see 3zzzzzzzzzzzz.
  record.Commit = R"({"rev":"3zzzzzzzzzzzz"})";
  EXPECT_EQ(record.Rev(), kRev);
  // Without a repository there is no commit and no revision.
  EXPECT_EQ(RepoSnapshot().SignedCommit(), nullptr);
  EXPECT_EQ(RepoSnapshot().Rev(), "");
  EXPECT_FALSE(RepoSnapshot().CommitJson());
}

TEST(RepoSnapshotTest, FactoriesReportWhatFailed) {
  const std::string repos = FixtureRepoDir();
  struct Case {
    const char* what;
    std::string path;
    std::string errorStart;
  };
  for (const Case& c : {Case{"a missing file", "/nonexistent/dir/x.car", "error opening local car: "},
                        Case{"a block whose hash is wrong", repos + "/bad-block-hash.car", "error loading repo from car: "},
                        Case{"a truncated file", repos + "/truncated.car", "error loading repo from car: "},
                        Case{"a record that does not decode", repos + "/float.car",
                             "error unmarshalling cbor (com.example.float/b): "}}) {
    auto got = RepoSnapshot::FromFile(c.path);
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().message.starts_with(c.errorStart)) << c.what << ": " << got.error().message;

    // The same bad file goes through the other factory. No identity is set, and the expected error
    // is still the loading one, so a file that cannot be read is reported as such and not as a
    // failed verification.
    DownloadedRepository download;
    download.tempPath = c.path;
    download.localPath = "/nonexistent/dir/earlier.car";
    auto downloaded = RepoSnapshot::FromDownload(download, FetchOptions{});
    ASSERT_FALSE(downloaded) << c.what;
    EXPECT_TRUE(downloaded.error().message.starts_with(c.errorStart)) << c.what << ": " << downloaded.error().message;
  }

  RepoSnapshot::Ptr loaded = TwoCollections();
  ASSERT_TRUE(loaded);
  // No operations and no texts, so the counts agree at zero and the foreign DID is the only ground
  // for refusal.
  auto [other, otherJson] = Commit("3lbc2xyz3333a", {}, "did:plc:kelpoother22222222222a");
  auto foreign = loaded->WithLiveCommit(other, otherJson);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message,
            std::string("commit of did:plc:kelpoother22222222222a applied to the repository of ") + kDid);
  EXPECT_TRUE(foreign.error().Is(ErrorKind::InvalidInput));
  auto [short_, shortJson] = Commit("3lbc2xyz3333a", {{atproto::RepoOpAction::Create, kPost + "3lbc2dddddd2a", "{}"}});
  // Drops the one rendered text while the operation stays, which gives the 1 against 0 in the
  // message.
  shortJson.clear();
  auto unrendered = loaded->WithLiveCommit(short_, shortJson);
  ASSERT_FALSE(unrendered);
  EXPECT_EQ(unrendered.error().message, "commit has 1 operations but 0 rendered records");
  EXPECT_FALSE(loaded->FollowedLive());
}

TEST(RepoSnapshotTest, ADownloadNamesTheAccountsFileAndIsRefusedWhenItIsAnotherAccounts) {
  const std::string file = FixtureRepoDir() + "/two-collections.car";
  // A download is taken only verified: the account's document names the key the fixture is
  // signed with.
  atproto::Identity account;
  account.did = *atproto::ParseDID(kDid);
  account.verificationMethods.push_back({"#atproto", "Multikey", kDid,
                                         "zQ3sharxPuUjHRdu7bD1JWFtK4bZbFrgJaXGMcWPeG52f7Njt"});
  DownloadedRepository download;
  // The fixture itself stands as the temporary file, and three calls below read it, so the test
  // relies on `FromDownload` leaving `tempPath` in place.
  download.tempPath = file;
  // Nothing may exist at this path: the `NoEarlierCopy` outcome below depends on it.
  download.localPath = (fs::temp_directory_path() / "kelpo-snapshot-test-none.car").string();
  // A pointer to a local, so `account` has to outlive the calls that use `download`.
  download.identity = &account;
  auto got = RepoSnapshot::FromDownload(download, FetchOptions{});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ((*got)->File(), download.localPath);
  ASSERT_TRUE((*got)->SinceLastLook());
  EXPECT_EQ((*got)->SinceLastLook()->outcome, ChangesSinceLastLook::Outcome::NoEarlierCopy);

  // This identity differs in its DID and also lists no verification method, so the check below
  // compares only the start of the message, not which fault is named.
  atproto::Identity someoneElse;
  someoneElse.did = *atproto::ParseDID("did:plc:kelpoother22222222222a");
  download.identity = &someoneElse;
  auto refused = RepoSnapshot::FromDownload(download, FetchOptions{});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("repository verification failed: ")) << refused.error().message;

  // Put back first, or the refusal above would repeat. The handle's capitals then show that
  // `LoadedBy` keeps the identifier as it was given, while the account's DID stays the fixture's.
  download.identity = &account;
  download.atId = *atproto::ParseAtIdentifier("Kelpo.Fixture.test");
  auto named = RepoSnapshot::FromDownload(download, FetchOptions{});
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_EQ((*named)->LoadedBy().String(), "Kelpo.Fixture.test");
  EXPECT_EQ((*named)->AccountDid().String(), kDid);
  ASSERT_TRUE((*named)->Verification());
  EXPECT_EQ((*named)->Verification()->expectedDid, kDid);
}

}  // namespace
}  // namespace kelpo
